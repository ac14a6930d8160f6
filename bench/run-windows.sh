#!/usr/bin/env bash
# What the Windows window msg2mbx.exe costs an export, under Wine: the 10k store exported in one
# process with a report that shows nothing and through the shown window, round by round
# (bench/window_bench_win32.cpp), and msg2mbx-cli.exe's time beside them. See bench/README.md.
#
# Settings (environment): MSG2MBX_BENCH_DATA (default /tmp/msg2mbx-bench, as bench/run.sh),
# MSG2MBX_BENCH_ROUNDS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
data=${MSG2MBX_BENCH_DATA:-/tmp/msg2mbx-bench}
rounds=${MSG2MBX_BENCH_ROUNDS:-5}

bash scripts/install-packages.sh cmake ninja-build g++ g++-mingw-w64-x86-64-win32 python3 wine64 \
  xvfb
echo "Building msg2mbx-make-store in build-bench/ and the Windows programs in build-bench-windows/"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSG2MBX_BUILD_TESTS=OFF \
  -DMSG2MBX_BUILD_UI=OFF -DMSG2MBX_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target msg2mbx-make-store >/dev/null
cmake -S . -B build-bench-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSG2MBX_BUILD_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake >/dev/null
cmake --build build-bench-windows --target msg2mbx-window-bench msg2mbx-cli >/dev/null

store="$data/10k-windows"
if [ ! -f "$store/stamp" ]; then
  rm -rf "$store"
  mkdir -p "$store"
  "$root/build-bench/bench/msg2mbx-make-store" store 10000 "$store/msg" "$store/text"
  touch "$store/stamp"
fi

# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh
boot_wine_prefix bench
start_virtual_display
folder="Z:${store//\//\\}\\msg"
mailbox="Z:${data//\//\\}\\windows-out.mbx"
cli_mailbox="Z:${data//\//\\}\\windows-cli.mbx"
echo "msg2mbx-cli.exe under Wine (3 runs after a warm-up):"
"$wine" build-bench-windows/cli/msg2mbx-cli.exe --quiet "$folder" "$cli_mailbox" >/dev/null
for _ in 1 2 3; do
  start=$(date +%s%N)
  "$wine" build-bench-windows/cli/msg2mbx-cli.exe --quiet "$folder" "$cli_mailbox" >/dev/null
  echo "  $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
"$wine" build-bench-windows/bench/msg2mbx-window-bench.exe "$folder" "$mailbox" "$rounds"
cmp "$data/windows-out.mbx" "$data/windows-cli.mbx" && echo "the window's mailbox and the CLI's: the same bytes"
