#!/usr/bin/env bash
# Builds the message reader's fuzz target with clang in build-fuzz/ and runs it for the given
# number of seconds (60 by default), starting from the corpus kept in tests/fuzz/corpus. A
# difference from the reference model, a crash or a sanitizer report fails the run; the input
# is left in build-fuzz/artifacts/ (copy it into tests/fuzz/corpus/msg_line_reader/ once fixed,
# so that the ordinary tests replay it). New inputs found go to build-fuzz/corpus/ only.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

bash scripts/install-packages.sh cmake ninja-build clang-14 libclang-rt-14-dev

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSG2MBX_BUILD_TESTS=OFF -DMSG2MBX_BUILD_UI=OFF \
  -DMSG2MBX_FUZZ=ON -DMSG2MBX_WERROR=ON
cmake --build build-fuzz --target msg_line_reader_fuzzer

mkdir -p build-fuzz/corpus build-fuzz/artifacts
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build-fuzz/tests/msg_line_reader_fuzzer build-fuzz/corpus tests/fuzz/corpus/msg_line_reader \
  -dict=tests/fuzz/msg_line_reader.dict -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1
