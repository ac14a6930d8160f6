#!/usr/bin/env bash
# Builds msg2mbx in build/ and exports the shipped sample store.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh ca-certificates cmake ninja-build g++

cmake -S . -B build -G Ninja -DMSG2MBX_BUILD_TESTS=OFF -DMSG2MBX_BUILD_UI=OFF
cmake --build build --target msg2mbx-cli

mailbox="$PWD/build/sample.mbx"
build/cli/msg2mbx-cli samples/store "$mailbox"
echo "The mailbox is $mailbox"
