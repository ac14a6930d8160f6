# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler (package
# g++-mingw-w64-i686-win32):
#   cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
# builds msg2mbx-cli.exe; the window (no Qt for the target) and the tests (no GoogleTest for it,
# unless MSG2MBX_GTEST_SOURCE_DIR names its sources, as scripts/test-windows.sh does) are left out.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MSG2MBX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
