#!/usr/bin/env bash
# Builds the Debian packages msg2mbx (the window) and msg2mbx-cli (the command line, no Qt) from
# debian/ with debhelper, into out/deb/, and checks them with lintian and the window's package as
# the software centres see it (appstreamcli validate and compose, tests/packaging/appstream_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh build-essential debhelper dpkg-dev fakeroot cmake ninja-build \
  qt6-base-dev lintian appstream appstream-compose python3 git

version=$(dpkg-parsechangelog -S Version)
out="$PWD/out/deb"
work="$out/work"
rm -rf "$out"
mkdir -p "$work/msg2mbx-$version"
# The package is built from the tracked sources as they are in the working tree, so that no
# build folder or output of an earlier run finds its way in.
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/msg2mbx-$version"

(cd "$work/msg2mbx-$version" && dpkg-buildpackage -b -us -uc)
mv "$work"/*.deb "$work"/*.changes "$out"/
rm -rf "$work"

echo "lintian:"
# Every tag of severity warning or error fails the build; informational tags are shown.
lintian --fail-on error,warning --info "$out"/msg2mbx_"$version"_*.deb \
  "$out"/msg2mbx-cli_"$version"_*.deb
tree=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-tree-XXXXXX")
dpkg-deb -x "$out"/msg2mbx_"$version"_*.deb "$tree"
bash tests/packaging/appstream_test.sh "$tree"
rm -rf "$tree"
ls -l "$out"
