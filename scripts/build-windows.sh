#!/usr/bin/env bash
# Cross-builds the window msg2mbx.exe and msg2mbx-cli.exe for 32-bit (i686) and 64-bit (x86_64)
# Windows with Debian's MinGW-w64 compilers, into out/windows/i686/ and out/windows/x86_64/, and
# checks that each is a PE of its kind and subsystem (the window a GUI program, the CLI a console
# one) that needs no DLL beyond the system's; then packs them into the installer and a zip
# (scripts/build-windows-installer.sh).
# Extra CMake arguments may be given in MSG2MBX_WINDOWS_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

# python3 writes the window's pictures in the forms Windows' resources take.
bash scripts/install-packages.sh cmake ninja-build g++-mingw-w64-i686-win32 \
  g++-mingw-w64-x86-64-win32 python3

# The DLLs every Windows has; anything else (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll...) would have to be shipped beside the program.
system_dlls=" kernel32.dll msvcrt.dll user32.dll gdi32.dll comctl32.dll advapi32.dll shell32.dll \
ole32.dll ws2_32.dll "

check_exe() {
  local arch=$1 exe=$2 subsystem=$3 magic kind
  case $arch in
    i686) magic="010b	(PE32)" kind="32-bit" ;;
    x86_64) magic="020b	(PE32+)" kind="64-bit" ;;
  esac
  local headers
  headers=$("$arch-w64-mingw32-objdump" -p "$exe")
  if ! grep -qF "Magic			$magic" <<<"$headers"; then
    echo "$exe is not a $kind Windows program ($magic)" >&2
    exit 1
  fi
  if ! grep -qE "^Subsystem[[:space:]]+[0-9a-f]+[[:space:]]+\($subsystem\)" <<<"$headers"; then
    echo "$exe is not a program of the $subsystem subsystem" >&2
    exit 1
  fi
  local dll
  for dll in $(sed -n 's/^\tDLL Name: //p' <<<"$headers"); do
    if [[ $system_dlls != *" ${dll,,} "* ]]; then
      echo "$exe needs $dll, which is not a system DLL" >&2
      exit 1
    fi
  done
  echo "$exe: $kind $subsystem program ${magic#*	}, imports" \
    "$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr '\n' ' ')"
}

# The application manifest each program carries (docs/windows.md): run as the user who starts it,
# without the file and registry virtualisation of old programs; the window left to the system's
# scaling (it lays its controls out in pixels) with GDI's text drawn sharp, and with the classic
# controls, not the common controls 6.
check_manifest() {
  local exe=$1 subsystem=$2 manifest
  manifest=$(python3 scripts/pe_manifest.py "$exe") || exit 1
  local needed=('level="asInvoker"' 'uiAccess="false"')
  if [ "$subsystem" = "Windows GUI" ]; then
    needed+=('>false</dpiAware>' '>true</gdiScaling>')
  fi
  local entry
  for entry in "${needed[@]}"; do
    if ! grep -qF "$entry" <<<"$manifest"; then
      echo "$exe: the manifest lacks $entry" >&2
      exit 1
    fi
  done
  if grep -qF 'Microsoft.Windows.Common-Controls' <<<"$manifest"; then
    echo "$exe: the manifest asks for the common controls 6" >&2
    exit 1
  fi
  echo "$exe: manifest asInvoker${needed[2]:+, DPI-unaware with GDI scaling}"
}

for arch in i686 x86_64; do
  build="build-windows-$arch"
  # The toolchain files' own command, afresh: the tests, for which there is no GoogleTest for the
  # target, are left out.
  # shellcheck disable=SC2086
  cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-w64-mingw32.cmake" \
    ${MSG2MBX_WINDOWS_CMAKE_ARGS:-}
  cmake --build "$build" --target msg2mbx-cli msg2mbx
  mkdir -p "out/windows/$arch"
  cp "$build/cli/msg2mbx-cli.exe" "out/windows/$arch/msg2mbx-cli.exe"
  cp "$build/ui/win32/msg2mbx.exe" "out/windows/$arch/msg2mbx.exe"
  check_exe "$arch" "out/windows/$arch/msg2mbx-cli.exe" "Windows CUI"
  check_exe "$arch" "out/windows/$arch/msg2mbx.exe" "Windows GUI"
  check_manifest "out/windows/$arch/msg2mbx-cli.exe" "Windows CUI"
  check_manifest "out/windows/$arch/msg2mbx.exe" "Windows GUI"
done

# The installer and the zip of the programs.
bash scripts/build-windows-installer.sh
