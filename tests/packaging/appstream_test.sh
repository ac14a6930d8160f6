#!/usr/bin/env bash
# What the software centres make of an installed tree (a `cmake --install` prefix or an unpacked
# package): the metainfo file is named after its component's ID and passes
# `appstreamcli validate --pedantic` and `validate-tree --pedantic`, and `appstreamcli compose`
# builds a catalog of the window with its icons (64 and 128 pixels at least), its screenshot and
# its addresses, without a warning or an error. The network is left out (--no-net): these
# machines have none, so the screenshot's address is not fetched.
# Usage: appstream_test.sh TREE (holding usr/share/...)
set -euo pipefail
tree=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-appstream-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "appstream_test: $*" >&2
  exit 1
}

metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} = 1 ] && [ -f "${metainfo[0]}" ] || fail "not one metainfo file: ${metainfo[*]}"
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "${metainfo[0]}")
[ "$(basename "${metainfo[0]}")" = "$id.metainfo.xml" ] || fail "${metainfo[0]} is not named after $id"

appstreamcli validate --pedantic --no-net --no-color "${metainfo[0]}" || fail "validate failed"
appstreamcli validate-tree --pedantic --no-net --no-color "$tree" || fail "validate-tree failed"

appstreamcli compose --no-net --no-color --print-report=full --origin=msg2mbx \
  --result-root="$scratch/out" "$tree" >"$scratch/report" 2>&1 || {
  cat "$scratch/report" >&2
  fail "compose failed"
}
cat "$scratch/report"
# Only informational hints are allowed.
if grep -Eq '^ *[WE]: ' "$scratch/report"; then fail "compose found faults"; fi
catalog=$(zcat "$scratch/out/usr/share/swcatalog/xml/msg2mbx.xml.gz")
grep -q "<id>$id</id>" <<<"$catalog" || fail "the catalog lacks $id"
for size in 64 128; do
  grep -q "<icon type=\"cached\" width=\"$size\" height=\"$size\">" <<<"$catalog" ||
    fail "no $size px icon in the catalog"
  [ -s "$scratch/out/usr/share/swcatalog/icons/msg2mbx/${size}x${size}/$id.png" ] ||
    fail "no cached $size px icon"
done
for needed in '<url type="homepage">https://' '<url type="bugtracker">https://' \
  '<screenshot type="default">' '<image type="source">https://'; do
  grep -qF "$needed" <<<"$catalog" || fail "the catalog lacks $needed"
done

# The screenshot the catalog names is the one the package ships, a picture of the window.
shot=$(sed -n 's:.*<image type="source">\(.*\)</image>.*:\1:p' <<<"$catalog")
shipped="$tree/usr/share/msg2mbx/screenshots/$(basename "$shot")"
[ -f "$shipped" ] || fail "the screenshot $shot is not shipped"
python3 - "$shipped" <<'PY' || fail "the screenshot is not the window at twice its size"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
width, height = struct.unpack(">II", data[16:24])
sys.exit(0 if data[:8] == b"\x89PNG\r\n\x1a\n" and (width, height) == (2 * 393, 2 * 337) else 1)
PY
echo "appstream_test: $id composed and valid"
