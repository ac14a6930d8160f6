#!/usr/bin/env bash
# Packs the Windows programs that scripts/build-windows.sh put in out/windows/ into the installer
# out/windows/msg2mbx-VERSION-setup.exe (NSIS; it runs on every Windows and installs the programs
# of the system's kind), the same installer as a 64-bit program, -setup-x64.exe (the one the
# Windows tests run, since these machines cannot run 32-bit code), and a plain zip of the
# programs, the user documents and the licence.
set -euo pipefail
cd "$(dirname "$0")/.."

# python3-markdown writes the user documents as the HTML pages the installer ships.
bash scripts/install-packages.sh nsis zip dpkg-dev binutils-mingw-w64-x86-64 cmake python3 \
  python3-markdown

version=$(dpkg-parsechangelog -S Version)
out=out/windows
for arch in i686 x86_64; do
  for program in msg2mbx.exe msg2mbx-cli.exe; do
    [ -f "$out/$arch/$program" ] || {
      echo "no $out/$arch/$program: run scripts/build-windows.sh first" >&2
      exit 1
    }
  done
done
# Windows' own text files: CR LF line ends.
sed 's/$/\r/' LICENSE >"$out/LICENSE.txt"
# The user documents and their index (README.html), as pages a browser opens.
rm -rf "$out/docs" "$out/docs-md"
cmake -DOUT="$PWD/$out/docs-md" -P cmake/user_documents.cmake
# Debian's own python3, which has the markdown module the package installs.
/usr/bin/python3 scripts/docs_to_html.py "$out/docs-md" "$out/docs"
rm -rf "$out/docs-md"

build_installer() {
  local target=$1 outfile=$2
  makensis -V2 -DVERSION="$version" -DPROGRAMS="$PWD/$out" -DTARGET="$target" \
    -DOUTFILE="$PWD/$outfile" installer/msg2mbx.nsi
}
build_installer x86-unicode "$out/msg2mbx-$version-setup.exe"
build_installer amd64-unicode "$out/msg2mbx-$version-setup-x64.exe"
# The installer's own kind: a 32-bit program that runs everywhere, and its 64-bit twin.
check_kind() {
  local exe=$1 magic=$2 headers
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -qF "$magic" <<<"$headers" || {
    echo "$exe is not a $magic Windows program" >&2
    exit 1
  }
}
check_kind "$out/msg2mbx-$version-setup.exe" "(PE32)"
check_kind "$out/msg2mbx-$version-setup-x64.exe" "(PE32+)"

zip_file="$PWD/$out/msg2mbx-$version-windows.zip"
rm -f "$zip_file"
(cd "$out" && zip -q -X "$zip_file" i686/msg2mbx*.exe x86_64/msg2mbx*.exe docs/*.html LICENSE.txt)
ls -l "$out"/msg2mbx-"$version"-*
