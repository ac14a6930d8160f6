#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh), then the tests of the engine, the CLI and
# the window for 64-bit Windows, and runs them under Wine in a fresh, throw-away Wine prefix, the
# window's on a virtual X display. The 32-bit programs are only built and checked: these machines
# cannot run 32-bit code, and both kinds share every line.
# Extra CMake arguments may be given in MSG2MBX_WINDOWS_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh
# locales: the sources of the Unix locales that set Wine's code pages.
bash scripts/install-packages.sh cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine64 \
  locales xvfb python3

# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh

build=build-windows-tests
# GoogleTest needs the "posix" thread model (see cmake/toolchains/mingw-w64-common.cmake).
# shellcheck disable=SC2086
cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
  -DMSG2MBX_MINGW_THREADS=posix -DMSG2MBX_GTEST_SOURCE_DIR=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DMSG2MBX_BUILD_UI=ON ${MSG2MBX_WINDOWS_CMAKE_ARGS:-}
cmake --build "$build"

started=$(date +%s)
boot_wine_prefix wine
start_virtual_display
echo "Wine prefix ready in $(($(date +%s) - started)) s, its windows on display $DISPLAY"

# Drive R: is an empty scratch folder, for the tests that need a drive's root.
mkdir "$scratch/drive-r"
ln -s "$scratch/drive-r" "$WINEPREFIX/dosdevices/r:"
# A folder with a symbolic link to its mailbox, which programs under Wine cannot make (its
# CreateSymbolicLinkW makes nothing): link.msg names out.mbx.
mkdir "$scratch/drive-r/linked"
printf 'a\r\n' >"$scratch/drive-r/linked/a.msg"
ln -s out.mbx "$scratch/drive-r/linked/link.msg"
export MSG2MBX_TEST_DRIVE=R:
# A network share, \\msg2mbx-server\share, is a scratch folder too: Wine takes a share's files
# from dosdevices/unc/SERVER/SHARE.
mkdir "$scratch/share"
mkdir -p "$WINEPREFIX/dosdevices/unc/msg2mbx-server"
ln -s "$scratch/share" "$WINEPREFIX/dosdevices/unc/msg2mbx-server/share"
export MSG2MBX_TEST_SHARE='\\msg2mbx-server\share'

# Wine takes its ANSI and OEM code pages (and the charset of Unix file names) from LC_CTYPE; it
# rewrites the registry's Nls\CodePage values from it at every start. The locales are made in
# the scratch folder, so that nothing is installed for them. The tests run once in each.
mkdir "$scratch/locale"
export LOCPATH="$scratch/locale"
for locale in en_US ja_JP; do
  localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8"
done
for locale_and_page in en_US.UTF-8:1252 ja_JP.UTF-8:932; do
  export LC_ALL=${locale_and_page%:*}
  page=${locale_and_page#*:}
  "$wineserver" -k 2>/dev/null || true
  # The old server gone before the first test starts one of its own.
  "$wineserver" -w
  echo "Windows tests under Wine, code page $page ($LC_ALL)"
  # Now and then Wine resets a starting program's connection to its server ("wine client error:
  # recvmsg"), failing a test before its first line; a test is run once more after a failure, so
  # only one that fails twice fails the run.
  MSG2MBX_TEST_CODE_PAGE=$page ctest --test-dir "$build" --output-on-failure --no-tests=error -j 2 \
    --repeat until-pass:2
done
echo "Windows tests under Wine done in $(($(date +%s) - started)) s"

# The installer, in a Wine prefix of its own.
bash scripts/test-windows-installer.sh
