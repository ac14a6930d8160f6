#!/usr/bin/env bash
# Builds both Windows programs (scripts/build-windows.sh), then the engine and CLI tests for 64-bit
# Windows, and runs them under Wine in a fresh, throw-away Wine prefix. The 32-bit program is only
# built and checked: these machines cannot run 32-bit code, and both share every line of the
# Win32 file layer.
# Extra CMake arguments may be given in MSG2MBX_WINDOWS_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
bash scripts/install-packages.sh cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine64

# The 64-bit loader itself: the `wine` wrapper would pick wine32 if that were installed.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

build=build-windows-tests
# GoogleTest needs the "posix" thread model (see cmake/toolchains/mingw-w64-common.cmake).
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
  -DMSG2MBX_MINGW_THREADS=posix -DMSG2MBX_GTEST_SOURCE_DIR=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DMSG2MBX_BUILD_UI=OFF ${MSG2MBX_WINDOWS_CMAKE_ARGS:-}
cmake --build "$build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-wine-XXXXXX")
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
# No Mono or Gecko to offer, no menu entries, no window.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

started=$(date +%s)
"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || {
  cat "$scratch/wineboot.log" >&2
  exit 1
}
echo "Wine prefix ready in $(($(date +%s) - started)) s"

# Drive R: is an empty scratch folder, for the tests that need a drive's root.
mkdir "$scratch/drive-r"
ln -s "$scratch/drive-r" "$WINEPREFIX/dosdevices/r:"
export MSG2MBX_TEST_DRIVE=R:

ctest --test-dir "$build" --output-on-failure -j 2
echo "Windows tests under Wine done in $(($(date +%s) - started)) s"

# The installer, in a Wine prefix of its own.
bash scripts/test-windows-installer.sh
