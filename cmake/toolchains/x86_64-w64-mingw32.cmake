# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (package
# g++-mingw-w64-x86-64-win32):
#   cmake -S . -B build-windows-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
# builds msg2mbx-cli.exe and the window msg2mbx.exe, on the Windows API (MSG2MBX_BUILD_UI=OFF
# leaves the window out); the tests are built when MSG2MBX_GTEST_SOURCE_DIR names GoogleTest's
# sources, as scripts/test-windows.sh does, there being no GoogleTest for the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MSG2MBX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
