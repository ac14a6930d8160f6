# What both MinGW-w64 toolchain files share; MSG2MBX_MINGW_TRIPLE names the target.

# The "win32" thread model: threads on the Windows API, so the programs need no winpthread DLL.
set(CMAKE_C_COMPILER ${MSG2MBX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MSG2MBX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${MSG2MBX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MSG2MBX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: libstdc++ and libgcc linked in, so that only the system's DLLs are
# needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
