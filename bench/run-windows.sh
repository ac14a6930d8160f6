#!/usr/bin/env bash
# msg2mbx on Windows, under Wine: msg2mbx-cli.exe against the same program built from another
# commit (the export before the read-ahead), warm and with the page cache dropped before every run
# (cold; root only), on the 10k store; and what the Windows window
# msg2mbx.exe costs an export: the 10k store exported in one process with a report that shows
# nothing and through the shown window, round by round (bench/window_bench_win32.cpp), with
# msg2mbx-cli.exe's time beside them. See bench/README.md.
#
# Settings (environment): MSG2MBX_BENCH_DATA (default /tmp/msg2mbx-bench, as bench/run.sh),
# MSG2MBX_BENCH_ROUNDS (rounds of the window, default 5), MSG2MBX_BENCH_WINDOWS_CASES (default
# "warm cold window"), MSG2MBX_BENCH_COLD_ROUNDS (rounds of
# the CLI cases, each running every program once, default 5), MSG2MBX_BENCH_WINDOWS_BASELINE (the
# commit of the program beside this one, default the last before the read-ahead on Windows;
# "none" leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
data=${MSG2MBX_BENCH_DATA:-/tmp/msg2mbx-bench}
rounds=${MSG2MBX_BENCH_ROUNDS:-5}
cases=${MSG2MBX_BENCH_WINDOWS_CASES:-warm cold window}
cli_rounds=${MSG2MBX_BENCH_COLD_ROUNDS:-5}
baseline_commit=${MSG2MBX_BENCH_WINDOWS_BASELINE:-7d89236a848d}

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

baseline=
if [ "$baseline_commit" != none ]; then
  if git cat-file -e "$baseline_commit^{commit}" 2>/dev/null; then
    echo "Building the baseline msg2mbx-cli.exe of commit $baseline_commit in build-bench-windows-baseline/"
    baseline_src=$root/build-bench-windows-baseline/src
    if [ "$(cat "$baseline_src/.commit" 2>/dev/null)" != "$baseline_commit" ]; then
      rm -rf "$baseline_src"
      mkdir -p "$baseline_src"
      git archive "$baseline_commit" | tar -x -C "$baseline_src"
      echo "$baseline_commit" >"$baseline_src/.commit"
    fi
    cmake -S "$baseline_src" -B "$root/build-bench-windows-baseline/build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DMSG2MBX_BUILD_TESTS=OFF -DMSG2MBX_BUILD_UI=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$baseline_src/cmake/toolchains/x86_64-w64-mingw32.cmake" >/dev/null
    cmake --build "$root/build-bench-windows-baseline/build" --target msg2mbx-cli >/dev/null
    baseline=$root/build-bench-windows-baseline/build/cli/msg2mbx-cli.exe
  else
    echo "bench: no commit $baseline_commit in this clone; the baseline is left out" >&2
  fi
fi

# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh
boot_wine_prefix bench
# One server for every run, as on a desktop where other programs keep Wine's server up (the
# prefix's first one ends a few seconds after its last program).
"$wineserver" -w
"$wineserver" -p
folder="Z:${store//\//\\}\\msg"
mailbox="Z:${data//\//\\}\\windows-out.mbx"
cli_mailbox="Z:${data//\//\\}\\windows-cli.mbx"
base_mailbox="Z:${data//\//\\}\\windows-base.mbx"
cli=$root/build-bench-windows/cli/msg2mbx-cli.exe

load() { cut -d' ' -f1-3 /proc/loadavg; }
can_drop_caches() { [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; }
# The bytes the disks have read so far (field 3 of each whole disk's stat, in sectors).
disk_bytes_read() {
  local total=0 dev sectors
  for dev in /sys/block/*; do
    [ -e "$dev/device" ] || continue
    read -r _ _ sectors _ <"$dev/stat"
    total=$((total + sectors * 512))
  done
  echo "$total"
}
# Median, min and max of the numbers on stdin.
stats() {
  sort -g | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f", m, a[1], a[NR] }'
}

# Case LABEL FOLDER COLD: every program once a round, the order turned by one each round;
# `start` is msg2mbx-cli.exe --version, what starting a program under Wine costs.
cli_case() {
  local label=$1 from=$2 cold=$3
  if [ "$cold" = 1 ] && ! can_drop_caches; then
    echo "$label: skipped: dropping the page cache takes root (sync; echo 3 > /proc/sys/vm/drop_caches)"
    return
  fi
  local names=(msg2mbx-cli start) commands=("$cli --quiet $from $cli_mailbox" "$cli --version")
  if [ -n "$baseline" ]; then
    names+=(baseline)
    commands+=("$baseline --quiet $from $base_mailbox")
    "$wine" "$cli" --quiet "$from" "$cli_mailbox" >/dev/null
    "$wine" "$baseline" --quiet "$from" "$base_mailbox" >/dev/null
    cmp "$data/windows-cli.mbx" "$data/windows-base.mbx" ||
      { echo "$label: msg2mbx-cli.exe and the baseline differ" >&2; exit 1; }
  fi
  echo "Case $label ($cli_rounds rounds; load $(load))"
  local results=$data/windows-$label.times
  : >"$results"
  local round i k n=${#names[@]}
  for ((round = 0; round < cli_rounds; round++)); do
    for ((i = 0; i < n; i++)); do
      k=$(((i + round) % n))
      [ "$cold" = 1 ] && { sync; echo 3 >/proc/sys/vm/drop_caches; }
      local before after start end
      before=$(disk_bytes_read)
      start=$EPOCHREALTIME
      # shellcheck disable=SC2086
      "$wine" ${commands[$k]} >/dev/null
      end=$EPOCHREALTIME
      after=$(disk_bytes_read)
      echo "${names[$k]} $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
        "$((after - before))" >>"$results"
    done
  done
  local reference=
  [ -n "$baseline" ] && reference=$(awk '$1 == "baseline" { print $2 }' "$results" | stats | cut -d' ' -f1)
  printf '%-10s %-12s %9s %9s %9s %11s %8s\n' case program median_s min_s max_s vs_baseline disk_MB
  for name in "${names[@]}"; do
    local s m mb
    s=$(awk -v n="$name" '$1 == n { print $2 }' "$results" | stats)
    m=${s%% *}
    mb=$(awk -v n="$name" '$1 == n { print $3 / 1e6 }' "$results" | stats | cut -d' ' -f1)
    # shellcheck disable=SC2086
    printf '%-10s %-12s %9s %9s %9s %11s %8.0f\n' "$label" "$name" $s \
      "$([ -n "$reference" ] && awk -v a="$m" -v b="$reference" 'BEGIN { printf "%.3f", a / b }' || echo -)" "$mb"
  done
  echo "load at the end: $(load)"
}

for case_name in $cases; do
  case $case_name in
    warm) cli_case warm-10k "$folder" 0 ;;
    cold) cli_case cold-10k "$folder" 1 ;;
    window)
      start_virtual_display
      echo "msg2mbx-cli.exe under Wine (3 runs after a warm-up):"
      "$wine" "$cli" --quiet "$folder" "$cli_mailbox" >/dev/null
      for _ in 1 2 3; do
        start=$(date +%s%N)
        "$wine" "$cli" --quiet "$folder" "$cli_mailbox" >/dev/null
        echo "  $(( ($(date +%s%N) - start) / 1000000 )) ms"
      done
      "$wine" build-bench-windows/bench/msg2mbx-window-bench.exe "$folder" "$mailbox" "$rounds"
      cmp "$data/windows-out.mbx" "$data/windows-cli.mbx" &&
        echo "the window's mailbox and the CLI's: the same bytes"
      ;;
    *) echo "bench: unknown case $case_name" >&2; exit 1 ;;
  esac
done
