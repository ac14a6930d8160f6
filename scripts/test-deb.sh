#!/usr/bin/env bash
# Builds the Debian packages (scripts/build-deb.sh), installs them into this machine with apt,
# checks what they installed and that the installed msg2mbx-cli exports the sample store exactly,
# then purges them and checks that no file of theirs is left. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-deb.sh
bash scripts/install-packages.sh man-db desktop-file-utils

version=$(dpkg-parsechangelog -S Version)
debs=("$PWD/out/deb/msg2mbx_${version}_amd64.deb" "$PWD/out/deb/msg2mbx-cli_${version}_amd64.deb")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "test-deb: $*" >&2
  exit 1
}

# What the packages hold, to look for after the purge.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$' >>"$scratch/files"
done

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y -q "${debs[@]}"

[ "$(msg2mbx-cli --version)" = "msg2mbx-cli ${version}" ] || fail "msg2mbx-cli --version: $(msg2mbx-cli --version)"
cp -R samples/store "$scratch/store"
msg2mbx-cli --quiet "$scratch/store" "$scratch/out.mbx" >"$scratch/summary"
python3 - "$scratch/out.mbx" samples/expected <<'PY' || fail "the installed msg2mbx-cli did not export the sample store exactly"
import itertools, os, sys
mailbox = open(sys.argv[1], "rb").read()
parts = [open(os.path.join(sys.argv[2], n), "rb").read() for n in sorted(os.listdir(sys.argv[2]))]
# The files come in the folder's listing order, which is the file system's own.
sys.exit(0 if any(b"".join(p) == mailbox for p in itertools.permutations(parts)) else 1)
PY
grep -q "^4 files converted to $scratch/out.mbx!$" "$scratch/summary" || fail "summary: $(cat "$scratch/summary")"

desktop-file-validate /usr/share/applications/msg2mbx.desktop
grep -qx 'Exec=msg2mbx %f' /usr/share/applications/msg2mbx.desktop || fail "the desktop entry takes no folder"
for size in 16x16 32x32 48x48 64x64 128x128 256x256; do
  [ -s "/usr/share/icons/hicolor/$size/apps/msg2mbx.png" ] || fail "no $size icon"
done
[ -s /usr/share/icons/hicolor/scalable/apps/msg2mbx.svg ] || fail "no scalable icon"
# The documents in both packages, their links, and the man pages' references to them.
python3 tests/packaging/installed_docs_test.py --man /usr/share/man/man1 /usr/share/doc/msg2mbx \
  /usr/share/doc/msg2mbx-cli || fail "the installed documents are incomplete"
for page in msg2mbx msg2mbx-cli; do
  MANWIDTH=80 man "$page" 2>/dev/null | grep -q "^NAME" || fail "man $page shows no page"
done
[ -x /usr/bin/msg2mbx ] || fail "no /usr/bin/msg2mbx"
ldd /usr/bin/msg2mbx-cli | grep -qi qt && fail "msg2mbx-cli links Qt"

apt-get -o DPkg::Lock::Timeout=600 purge -y -q msg2mbx msg2mbx-cli
if dpkg-query -W -f='${Status}\n' msg2mbx msg2mbx-cli 2>/dev/null | grep -q installed; then
  fail "still installed after the purge"
fi
left=0
while IFS= read -r file; do
  if [ -e "$file" ]; then
    echo "left after the purge: $file" >&2
    left=1
  fi
done <"$scratch/files"
[ -e /usr/share/doc/msg2mbx ] || [ -e /usr/share/doc/msg2mbx-cli ] && fail "documentation folder left"
[ $left = 0 ] || fail "files left after the purge"
echo "test-deb: installed, used and purged cleanly"
