#!/usr/bin/env bash
# Runs the Windows installer (its 64-bit form; these machines cannot run 32-bit code) silently in
# a fresh, throw-away Wine prefix, checks the programs, the Start-menu entries and the uninstaller
# it put in place, exports the sample store with the installed msg2mbx-cli.exe and compares the
# mailbox with the expected bytes, then uninstalls silently and checks that nothing is left.
# Needs scripts/build-windows.sh and scripts/build-windows-installer.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh wine64 python3 dpkg-dev
# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh
version=$(dpkg-parsechangelog -S Version)
setup="$PWD/out/windows/msg2mbx-$version-setup-x64.exe"

fail() {
  echo "test-windows-installer: $*" >&2
  exit 1
}

boot_wine_prefix installer
"$wineserver" -w

"$wine" "$setup" /S
"$wineserver" -w
program_dir="$WINEPREFIX/drive_c/Program Files/msg2mbx"
menu_dir="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/msg2mbx"
for file in msg2mbx.exe msg2mbx-cli.exe README.txt LICENSE.txt uninstall.exe; do
  [ -f "$program_dir/$file" ] || fail "not installed: $file"
done
for program in msg2mbx.exe msg2mbx-cli.exe; do
  cmp -s "$program_dir/$program" "out/windows/x86_64/$program" ||
    fail "the installed $program is not the 64-bit program"
done
for link in "msg2mbx.lnk" "msg2mbx README.lnk" "Uninstall msg2mbx.lnk"; do
  [ -f "$menu_dir/$link" ] || fail "no Start-menu entry $link"
done
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\msg2mbx'
"$wine" reg query "$key" /v UninstallString >"$scratch/reg.txt" 2>&1 || fail "no uninstaller registered"
grep -q 'uninstall.exe' "$scratch/reg.txt" || fail "uninstaller: $(cat "$scratch/reg.txt")"

cp -R samples/store "$WINEPREFIX/drive_c/store"
"$wine" "C:\\Program Files\\msg2mbx\\msg2mbx-cli.exe" --quiet 'C:\store' 'C:\out.mbx' >/dev/null
python3 - "$WINEPREFIX/drive_c/out.mbx" samples/expected <<'PY' || fail "the installed msg2mbx-cli.exe did not export the sample store exactly"
import itertools, os, sys
mailbox = open(sys.argv[1], "rb").read()
parts = [open(os.path.join(sys.argv[2], n), "rb").read() for n in sorted(os.listdir(sys.argv[2]))]
# The files come in the folder's listing order, which is the file system's own.
sys.exit(0 if any(b"".join(p) == mailbox for p in itertools.permutations(parts)) else 1)
PY

"$wine" "C:\\Program Files\\msg2mbx\\uninstall.exe" /S
# The uninstaller runs from a copy of itself in the temporary folder: wait for that one too.
"$wineserver" -w
[ ! -e "$program_dir" ] || fail "left after uninstalling: $(ls -A "$program_dir")"
[ ! -e "$menu_dir" ] || fail "Start-menu entries left after uninstalling"
if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the uninstaller is still registered"; fi
echo "test-windows-installer: installed, used and uninstalled cleanly"
