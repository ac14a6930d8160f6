#!/usr/bin/env bash
# Runs the Windows installer (its 64-bit form; these machines cannot run 32-bit code) in a fresh,
# throw-away Wine prefix, first page by page as a user does (tests/packaging/installer_pages.c
# presses the buttons and reads the finish page), then silently. Checks the programs, the user
# documents, the Start-menu entries (the window starting in the user's Documents) and the
# uninstaller it put in place, exports the sample store with the installed msg2mbx-cli.exe and
# compares the mailbox with the expected bytes; installs again into another folder with /D (one
# copy left, registered there) and again without /D (it stays there), then uninstalls silently
# and checks that nothing is left, not even the folders the install made.
# Needs scripts/build-windows.sh and scripts/build-windows-installer.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh wine64 python3 dpkg-dev xvfb gcc-mingw-w64-x86-64-win32
# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh
version=$(dpkg-parsechangelog -S Version)
setup="$PWD/out/windows/msg2mbx-$version-setup-x64.exe"

fail() {
  echo "test-windows-installer: $*" >&2
  exit 1
}

# The working folder ("Start in") of a shortcut, from its Shell Link file.
link_start_folder() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
offset = 0x4C
if flags & 0x01:  # the target's ID list
    offset += 2 + struct.unpack_from("<H", data, offset)[0]
if flags & 0x02:  # the link information
    offset += struct.unpack_from("<I", data, offset)[0]
unit = 2 if flags & 0x80 else 1
for bit in (0x04, 0x08, 0x10):  # the name, the relative path, the working folder
    if not flags & bit:
        if bit == 0x10:
            sys.exit(1)
        continue
    count = struct.unpack_from("<H", data, offset)[0]
    text = data[offset + 2:offset + 2 + count * unit]
    offset += 2 + count * unit
    if bit == 0x10:
        print(text.decode("utf-16-le" if unit == 2 else "latin-1").rstrip("\0"))
PY
}

# Installs silently, with the arguments given (/D=...), and waits for the installer to end.
install() {
  "$wine" "$setup" /S "$@"
  "$wineserver" -w
}

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\msg2mbx'
registered_location() {
  "$wine" reg query "$key" /v InstallLocation 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *InstallLocation *REG_SZ *//p'
}

boot_wine_prefix installer
"$wineserver" -w
drive_c="$WINEPREFIX/drive_c"
menu_dir="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/msg2mbx"

# Everything in place in the folder `1`, shown to Windows as `2`, and registered there.
check_installed() {
  local program_dir=$1 windows_dir=$2 file link
  for file in msg2mbx.exe msg2mbx-cli.exe LICENSE.txt uninstall.exe docs/README.html \
    docs/window.html docs/importing.html docs/windows.html docs/command-line.html; do
    [ -f "$program_dir/$file" ] || fail "not installed in $windows_dir: $file"
  done
  for program in msg2mbx.exe msg2mbx-cli.exe; do
    cmp -s "$program_dir/$program" "out/windows/x86_64/$program" ||
      fail "the installed $program is not the 64-bit program"
  done
  for link in "msg2mbx.lnk" "msg2mbx documents.lnk" "Uninstall msg2mbx.lnk"; do
    [ -f "$menu_dir/$link" ] || fail "no Start-menu entry $link"
  done
  [ "$(registered_location)" = "$windows_dir" ] ||
    fail "registered in '$(registered_location)', not in $windows_dir"
  "$wine" reg query "$key" /v UninstallString >"$scratch/reg.txt" 2>&1 || fail "no uninstaller registered"
  grep -qF "$windows_dir\\uninstall.exe" "$scratch/reg.txt" || fail "uninstaller: $(cat "$scratch/reg.txt")"
}

# A first install, into Program Files, as a user makes it: page after page with the default button,
# on a virtual display; the last page says where the window starts and how to pick the store.
x86_64-w64-mingw32-gcc -municode -O2 -o "$scratch/installer_pages.exe" \
  tests/packaging/installer_pages.c
start_virtual_display
"$wine" "$scratch/installer_pages.exe" "$setup" >"$scratch/finish.txt" || fail "the installer's pages"
"$wineserver" -w
for words in "starts in your Documents folder" "pick it with the folder button" \
  "into your mail program: Thunderbird" "Importing the mailbox into your mail program"; do
  tr -d '\r' <"$scratch/finish.txt" | grep -qF "$words" ||
    fail "the finish page does not say '$words': $(cat "$scratch/finish.txt")"
done
program_dir="$drive_c/Program Files/msg2mbx"
check_installed "$program_dir" 'C:\Program Files\msg2mbx'
# The window starts in the user's Documents folder, as the system expands it.
start_in=$(link_start_folder "$menu_dir/msg2mbx.lnk") || fail "msg2mbx.lnk has no start folder"
[ "$start_in" = '%USERPROFILE%\Documents' ] || fail "msg2mbx.lnk starts in $start_in"
documents=$("$wine" cmd /c echo "$start_in" | tr -d '\r\0')
[ -d "$("$wine" winepath -u "$documents" 2>/dev/null)" ] || fail "$start_in is no folder ($documents)"
# The documents shortcut opens the user documents, whose links all lead somewhere.
python3 tests/packaging/installed_docs_test.py "$program_dir/docs" || fail "the installed documents"

cp -R samples/store "$drive_c/store"
"$wine" "C:\\Program Files\\msg2mbx\\msg2mbx-cli.exe" --quiet 'C:\store' 'C:\out.mbx' >/dev/null
python3 - "$drive_c/out.mbx" samples/expected <<'PY' || fail "the installed msg2mbx-cli.exe did not export the sample store exactly"
import itertools, os, sys
mailbox = open(sys.argv[1], "rb").read()
parts = [open(os.path.join(sys.argv[2], n), "rb").read() for n in sorted(os.listdir(sys.argv[2]))]
# The files come in the folder's listing order, which is the file system's own.
sys.exit(0 if any(b"".join(p) == mailbox for p in itertools.permutations(parts)) else 1)
PY

# Installed again into a folder of the user's choice (/D), in folders that do not exist yet: the
# copy in Program Files goes, and Program Files stays.
install '/D=C:\Tools\msg2mbx'
tools_dir="$drive_c/Tools/msg2mbx"
check_installed "$tools_dir" 'C:\Tools\msg2mbx'
[ ! -e "$program_dir" ] || fail "a second copy is left in Program Files: $(ls -A "$program_dir")"
[ -d "$drive_c/Program Files" ] || fail "Program Files was removed"

# Installed again without /D: where it is.
install
check_installed "$tools_dir" 'C:\Tools\msg2mbx'
[ ! -e "$program_dir" ] || fail "installed again into Program Files"

"$wine" 'C:\Tools\msg2mbx\uninstall.exe' /S
# The uninstaller runs from a copy of itself in the temporary folder: wait for that one too.
"$wineserver" -w
[ ! -e "$tools_dir" ] || fail "left after uninstalling: $(ls -A "$tools_dir")"
[ ! -e "$drive_c/Tools" ] || fail "the folder C:\\Tools the install made is left"
[ -d "$drive_c/Program Files" ] || fail "Program Files was removed"
[ ! -e "$menu_dir" ] || fail "Start-menu entries left after uninstalling"
if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the uninstaller is still registered"; fi
echo "test-windows-installer: installed, moved with /D, installed again, used and uninstalled cleanly"
