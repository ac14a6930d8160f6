#!/usr/bin/env bash
# Builds msg2mbx with its tests in build/ and runs every test.
# Extra CMake arguments may be given in MSG2MBX_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh ca-certificates cmake ninja-build g++ libgtest-dev \
  qt6-base-dev fonts-dejavu-core

# shellcheck disable=SC2086
cmake -S . -B build -G Ninja ${MSG2MBX_CMAKE_ARGS:-}
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
