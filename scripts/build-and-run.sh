#!/usr/bin/env bash
# Builds msg2mbx in build/ and starts its window in a scratch copy of the shipped sample store
# (build/sample-store), so that its defaults point there and Start exports it at once. Without a
# display it exports that copy with msg2mbx-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh ca-certificates cmake ninja-build g++ \
  qt6-base-dev qt6-wayland fonts-liberation

# Configured afresh with this command's own settings, whatever an earlier command left in build/.
cmake --fresh -S . -B build -G Ninja -DMSG2MBX_BUILD_TESTS=OFF -DMSG2MBX_BUILD_UI=ON
cmake --build build --target msg2mbx msg2mbx-cli

root="$PWD"
store="$root/build/sample-store"
rm -rf "$store"
cp -R samples/store "$store"
cd "$store"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting msg2mbx in $store: press Start to export it into $store/Test.MBX"
  exec "$root/build/ui/qt/msg2mbx"
fi

echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): exporting the sample store with" \
  "msg2mbx-cli instead."
"$root/build/cli/msg2mbx-cli" "$store" "$store/Test.MBX"
echo "The mailbox is $store/Test.MBX"
