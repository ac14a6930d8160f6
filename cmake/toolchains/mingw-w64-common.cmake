# What both MinGW-w64 toolchain files share; MSG2MBX_MINGW_TRIPLE names the target.

# The thread model of Debian's two compiler variants. "win32" (the default) has threads on the
# Windows API only, so the programs need no winpthread; "posix" has the std::mutex and
# std::condition_variable that GoogleTest needs (GCC 12's "win32" lacks them), and the tests are
# built with it.
set(MSG2MBX_MINGW_THREADS "win32" CACHE STRING "MinGW-w64 thread model: win32 or posix")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MSG2MBX_MINGW_THREADS)
set(CMAKE_C_COMPILER ${MSG2MBX_MINGW_TRIPLE}-gcc-${MSG2MBX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${MSG2MBX_MINGW_TRIPLE}-g++-${MSG2MBX_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${MSG2MBX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MSG2MBX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: libstdc++, libgcc (and with "posix", winpthread) linked in, so that
# only the system's DLLs are needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
