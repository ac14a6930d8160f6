#!/usr/bin/env bash
# The export benchmark: msg2mbx-cli against cat (a plain copy of the same output bytes from the
# same number of files) and against the awk one-liner a user would write instead, on synthetic
# message stores, warm cache, median of several runs; and the export through the window against
# msg2mbx-cli. See bench/README.md.
#
# Settings (environment):
#   MSG2MBX_BENCH_DATA    where the stores and outputs live (default /tmp/msg2mbx-bench; 6 GB
#                         of stores, up to 4 GB of outputs)
#   MSG2MBX_BENCH_CASES   which cases to run (default "10k window 100k 2gib crs cold-100k
#                         cold-real")
#   MSG2MBX_BENCH_CR_SIZE the lone CRs of the crs case (default 2 GiB; 6 GiB with its result)
#   MSG2MBX_BENCH_ROUNDS  rounds; each round times every tool of a case once more (default 3)
#   MSG2MBX_BENCH_RUNS    timed runs of each tool per round (default 5)
#   MSG2MBX_BENCH_COLD_ROUNDS  rounds of the cold cases, one run of each tool a round (default 5)
#   MSG2MBX_BENCH_BASELINE     the commit whose export the cold cases and the store cases time
#                         beside this one's, built in build-bench-baseline/ (default: the last
#                         commit before read-ahead; "none" leaves it out)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

data=${MSG2MBX_BENCH_DATA:-/tmp/msg2mbx-bench}
cases=${MSG2MBX_BENCH_CASES:-10k window 100k 2gib crs cold-100k cold-real}
rounds=${MSG2MBX_BENCH_ROUNDS:-3}
runs=${MSG2MBX_BENCH_RUNS:-5}
cold_rounds=${MSG2MBX_BENCH_COLD_ROUNDS:-5}
baseline_commit=${MSG2MBX_BENCH_BASELINE:-302ab1cca508}

bash scripts/install-packages.sh ca-certificates cmake ninja-build g++ hyperfine mawk time
# The window case builds the window (Qt, and the fonts its layout is made for) and runs it on a
# virtual X display.
ui=OFF
targets=(msg2mbx-cli msg2mbx-make-store)
if [[ " $cases " == *" window "* ]]; then
  bash scripts/install-packages.sh qt6-base-dev fonts-dejavu-core fonts-liberation xvfb xauth
  ui=ON
  targets+=(msg2mbx-window-bench)
fi

echo "Building a Release ${targets[*]} in build-bench/"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSG2MBX_BUILD_TESTS=OFF \
  -DMSG2MBX_BUILD_UI=$ui -DMSG2MBX_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target "${targets[@]}" >/dev/null
cli=$root/build-bench/cli/msg2mbx-cli
make_store=$root/build-bench/bench/msg2mbx-make-store
window_bench=$root/build-bench/bench/msg2mbx-window-bench

# The export before this round of speed work, from its own commit's sources, for the tables'
# "baseline" rows; left out where the clone has no such commit.
baseline=
if [ "$baseline_commit" != none ]; then
  if git -C "$root" cat-file -e "$baseline_commit^{commit}" 2>/dev/null; then
    echo "Building the baseline msg2mbx-cli of commit $baseline_commit in build-bench-baseline/"
    baseline_src=$root/build-bench-baseline/src
    if [ "$(cat "$baseline_src/.commit" 2>/dev/null)" != "$baseline_commit" ]; then
      rm -rf "$baseline_src"
      mkdir -p "$baseline_src"
      git -C "$root" archive "$baseline_commit" | tar -x -C "$baseline_src"
      echo "$baseline_commit" >"$baseline_src/.commit"
    fi
    cmake -S "$baseline_src" -B "$root/build-bench-baseline/build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DMSG2MBX_BUILD_TESTS=OFF -DMSG2MBX_BUILD_UI=OFF \
      -DMSG2MBX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/build-bench-baseline/build" --target msg2mbx-cli >/dev/null
    baseline=$root/build-bench-baseline/build/cli/msg2mbx-cli
  else
    echo "bench: no commit $baseline_commit in this clone; the baseline rows are left out" >&2
  fi
fi

# The tools see relative names, so that the command lines of the 100k case stay short; a larger
# stack limit raises the kernel's limit on them (a quarter of the stack, at most 6 MiB).
ulimit -s 32768 2>/dev/null || echo "bench: cannot raise the stack limit; the 100k case may fail" >&2
mkdir -p "$data/out" "$data/results"
cd "$data"
# The longest command line xargs may build here, so that it runs cat once for a whole store.
xargs_size=$(xargs --show-limits </dev/null 2>&1 | mawk -F': ' '/actually use/ { print $2 }')

# shellcheck disable=SC2016 # the program's $0 is awk's
awk_program='FNR==1{s=0} /^-------Calyxon-Boundary-/{s=1} !s{sub(/\r$/,""); printf "%s\r\n",$0}'
generator_stamp="$(sha1sum "$root/bench/make_store.cpp" | cut -d' ' -f1)"

fail() {
  echo "bench: $*" >&2
  exit 1
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Makes a store of $2 files in folder $1 unless one from the same generator is there.
ensure_store() {
  local dir=$1 count=$2
  local stamp="$count $generator_stamp"
  if [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "Generating $count message files in $data/$dir"
    rm -rf "$dir"
    mkdir -p "$dir"
    "$make_store" store "$count" "$dir/msg" "$dir/text"
    echo "$stamp" >"$dir/stamp"
  fi
}

# The 2 GiB LF-only file, and what its export must give: the whole file as one line, followed
# by CR LF, kept as size and CRC (cksum) so that checking an output costs one pass over it.
ensure_big() {
  local size=$((2 * 1024 * 1024 * 1024))
  local stamp="$size $generator_stamp"
  if [ "$(cat big/stamp 2>/dev/null)" != "$stamp" ]; then
    echo "Generating the 2 GiB LF-only message file in $data/big"
    rm -rf big
    mkdir -p big/store
    "$make_store" lf-line "$size" big/store/lf-line.msg
    { cat big/store/lf-line.msg; printf '\r\n'; } | cksum >big/expected.cksum
    echo "$stamp" >big/stamp
  fi
}

# Peak RSS in MiB of one run of a command given as words (no shell around it).
peak_rss() {
  local out=$1
  shift
  /usr/bin/time -o "$data/results/rss.txt" -f %M "$@" >"$out"
  mawk '{printf "%.1f", $1 / 1024}' "$data/results/rss.txt"
}

# Times commands given as NAME=COMMAND, interleaved by rounds; writes "NAME median-seconds" for
# each to results/$1.times (median of all runs of all rounds).
time_tools() {
  local label=$1 prepare=$2
  shift 2
  local args=() round
  for tool in "$@"; do
    args+=(-n "${tool%%=*}" "${tool#*=}")
  done
  rm -f "results/$label".round*.json "results/$label.hyperfine.log"
  for round in $(seq "$rounds"); do
    hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare" \
      --export-json "results/$label.round$round.json" "${args[@]}" \
      >>"results/$label.hyperfine.log" 2>&1
  done
  mawk '
    /"command":/ { name = $2; gsub(/[",]/, "", name); next }
    /"times":/ { intimes = 1; next }
    intimes && /\]/ { intimes = 0; next }
    intimes { v = $1; sub(/,$/, "", v); n[name]++; t[name, n[name]] = v + 0 }
    END {
      for (name in n) {
        k = n[name]
        for (i = 1; i <= k; i++) a[i] = t[name, i]
        for (i = 2; i <= k; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        m = (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        printf "%s %.4f\n", name, m
      }
    }' "results/$label".round*.json >"results/$label.times"
}

median_of() { mawk -v name="$2" '$1 == name { print $2 }' "results/$1.times"; }
# Median of the numbers in column $1 of the lines on stdin, printed in the printf format $2.
median_column() {
  mawk -v c="$1" '{ print $c }' | sort -g | mawk -v f="$2\n" '
    { a[NR] = $1 }
    END { printf f, (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
ratio() { mawk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

table=()
row() { table+=("$(printf '%-6s %-16s %10s %8s %8s %10s' "$@")"); }
notes=()
ratio_vs_cat=
ratio_vs_awk=
window_vs_cli=
peak_rss_mib=0
ours_10k=
ours_100k=
cat_10k=
cat_100k=

# A store case: checks that the three outputs agree, then times them.
run_store_case() {
  local label=$1 count=$2
  local dir="s$label"
  ensure_store "$dir" "$count"
  echo "Case $label: checking the outputs ($count files; load $(load))"

  # The export takes the files in the order the folder lists them (ls -U lists them so, too).
  # `cat` is given the text-only twins in that order, so that it writes the very same bytes; a
  # glob takes them sorted, which on ext4 is another order (and a cheaper one: creation order
  # reads the inodes one after another), so `cat-sorted` is timed as well, for comparison. The
  # awk one-liner is timed as a user would type it, with its glob; its bytes are checked in the
  # listing order.
  ls -U "$dir/msg" >"results/$label.order"
  [ "$(wc -l <"results/$label.order")" -eq "$count" ] || fail "$label: unexpected files"
  local cat_command="cd $dir/text && xargs -s $xargs_size -a ../../results/$label.order cat"
  local ours_rss cat_rss sorted_rss awk_rss
  ours_rss=$(peak_rss /dev/null "$cli" --quiet "$dir/msg" "out/$label.mbx")
  cat_rss=$(peak_rss "out/$label.cat" sh -c "$cat_command")
  cmp "out/$label.mbx" "out/$label.cat" || fail "$label: msg2mbx-cli and cat differ"
  (cd "$dir/msg" && LC_ALL=C xargs -a "$data/results/$label.order" mawk "$awk_program") \
    >"out/$label.awk"
  cmp "out/$label.mbx" "out/$label.awk" || fail "$label: msg2mbx-cli and awk differ"
  sorted_rss=$(peak_rss "out/$label.sorted" cat "$dir"/text/*)
  awk_rss=$(peak_rss "out/$label.awk" env LC_ALL=C mawk "$awk_program" "$dir"/msg/*.msg)
  local size
  size=$(stat -c %s "out/$label.mbx")
  [ "$(stat -c %s "out/$label.sorted")" = "$size" ] || fail "$label: cat-sorted wrote another size"
  [ "$(stat -c %s "out/$label.awk")" = "$size" ] || fail "$label: awk wrote another size"
  notes+=("$label: msg2mbx-cli = cat = awk byte for byte ($size bytes, listing order)")
  # The mboxrd form: one separator line per file, every other "From " line quoted.
  local mboxrd_rss separators
  mboxrd_rss=$(peak_rss /dev/null "$cli" --quiet --mboxrd "$dir/msg" "out/$label.rd")
  separators=$(grep -c '^From ' "out/$label.rd" || true)
  [ "$separators" -eq "$count" ] || fail "$label: --mboxrd wrote $separators From lines"
  notes+=("$label: msg2mbx-cli --mboxrd wrote one From line per file ($separators)")

  echo "Case $label: timing ($rounds rounds of $runs runs each; load $(load))"
  local tools=("msg2mbx-cli=$cli --quiet $dir/msg out/$label.mbx"
    "mboxrd=$cli --quiet --mboxrd $dir/msg out/$label.rd"
    "check=$cli --quiet --check $dir/msg out/$label.chk >/dev/null || [ \$? = 3 ]"
    "cat=$cat_command > ../../out/$label.cat"
    "cat-sorted=cat $dir/text/* > out/$label.sorted"
    "awk=LC_ALL=C mawk '$awk_program' $dir/msg/*.msg > out/$label.awk")
  [ -n "$baseline" ] && tools+=("baseline=$baseline --quiet $dir/msg out/$label.base")
  time_tools "$label" "rm -f out/$label.mbx out/$label.rd out/$label.chk out/$label.cat \
out/$label.sorted out/$label.awk out/$label.base" "${tools[@]}"
  local ours mboxrd check cat sorted awk
  ours=$(median_of "$label" msg2mbx-cli)
  mboxrd=$(median_of "$label" mboxrd)
  check=$(median_of "$label" check)
  cat=$(median_of "$label" cat)
  sorted=$(median_of "$label" cat-sorted)
  awk=$(median_of "$label" awk)
  row "$label" msg2mbx-cli "$ours" "$(ratio "$ours" "$cat")" "$(ratio "$ours" "$awk")" "$ours_rss"
  row "$label" "--mboxrd" "$mboxrd" "$(ratio "$mboxrd" "$cat")" "$(ratio "$mboxrd" "$awk")" \
    "$mboxrd_rss"
  row "$label" "--check" "$check" "$(ratio "$check" "$cat")" "$(ratio "$check" "$awk")" -
  if [ -n "$baseline" ]; then
    local before
    before=$(median_of "$label" baseline)
    row "$label" baseline "$before" "$(ratio "$before" "$cat")" "$(ratio "$before" "$awk")" -
    notes+=("$label: msg2mbx-cli / the export before (baseline) = $(ratio "$ours" "$before")")
  fi
  row "$label" cat "$cat" 1.000 "$(ratio "$cat" "$awk")" "$cat_rss"
  row "$label" cat-sorted "$sorted" "$(ratio "$sorted" "$cat")" "$(ratio "$sorted" "$awk")" \
    "$sorted_rss"
  row "$label" awk "$awk" "$(ratio "$awk" "$cat")" 1.000 "$awk_rss"
  notes+=("$label: msg2mbx-cli / cat-sorted = $(ratio "$ours" "$sorted")")
  local mboxrd_ratio
  mboxrd_ratio=$(ratio "$mboxrd" "$ours")
  notes+=("$label: msg2mbx-cli --mboxrd / msg2mbx-cli = $mboxrd_ratio (target at most 1.2)")
  notes+=("$label: msg2mbx-cli --check / msg2mbx-cli = $(ratio "$check" "$ours")")
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$ours_rss" 'BEGIN { print (b > a) ? b : a }')
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$mboxrd_rss" 'BEGIN { print (b > a) ? b : a }')
  rm -f out/"$label".{mbx,rd,chk,cat,sorted,awk,base}
  if [ "$label" = 10k ]; then
    ratio_vs_cat=$(ratio "$ours" "$cat")
    ratio_vs_awk=$(ratio "$ours" "$awk")
    ours_10k=$ours
    cat_10k=$cat
  else
    ours_100k=$ours
    cat_100k=$cat
  fi
}

# The 2 GiB single-line file: exported exactly, in bounded memory.
run_big_case() {
  ensure_big
  echo "Case 2gib: checking the output (load $(load))"
  local ours_rss cat_rss
  ours_rss=$(peak_rss /dev/null "$cli" --quiet big/store out/big.mbx)
  [ "$(cksum <out/big.mbx)" = "$(cat big/expected.cksum)" ] ||
    fail "2gib: the mailbox is not the file followed by CR LF"
  cat_rss=$(peak_rss out/big.cat cat big/store/lf-line.msg)
  notes+=("2gib: the mailbox is the file followed by CR LF (size and CRC as expected)")
  # The mboxrd form: a separator line, the file up to its first boundary line (in this form one
  # starts after any LF; the lines end in LF already), an empty line.
  local mboxrd_rss first_line boundary_at expected_size
  mboxrd_rss=$(peak_rss /dev/null "$cli" --quiet --mboxrd big/store out/big.rd)
  first_line=$(head -n 1 out/big.rd | wc -c)
  boundary_at=$(LC_ALL=C grep -a -b -m 1 '^-------Calyxon-Boundary-' big/store/lf-line.msg |
    cut -d: -f1)
  expected_size=$((boundary_at + first_line + 1))
  [ "$(stat -c %s out/big.rd)" = "$expected_size" ] || fail "2gib: --mboxrd wrote another size"
  notes+=("2gib: msg2mbx-cli --mboxrd wrote the file up to its first boundary line between a From line and an empty line")
  rm -f out/big.mbx out/big.cat out/big.rd

  echo "Case 2gib: timing ($rounds rounds of $runs runs each; load $(load))"
  time_tools big "rm -f out/big.mbx out/big.cat out/big.rd" \
    "msg2mbx-cli=$cli --quiet big/store out/big.mbx" \
    "mboxrd=$cli --quiet --mboxrd big/store out/big.rd" \
    "cat=cat big/store/lf-line.msg > out/big.cat"
  local ours mboxrd cat
  ours=$(median_of big msg2mbx-cli)
  mboxrd=$(median_of big mboxrd)
  cat=$(median_of big cat)
  row 2gib msg2mbx-cli "$ours" "$(ratio "$ours" "$cat")" - "$ours_rss"
  row 2gib "--mboxrd" "$mboxrd" "$(ratio "$mboxrd" "$cat")" - "$mboxrd_rss"
  row 2gib cat "$cat" 1.000 - "$cat_rss"
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$ours_rss" 'BEGIN { print (b > a) ? b : a }')
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$mboxrd_rss" 'BEGIN { print (b > a) ? b : a }')
  rm -f out/big.mbx out/big.cat out/big.rd
}

# --- Cold cases: the store read from the disk, the page cache dropped before every run ---

# The block device that holds $data, for the bytes it reads ("" when there is none to ask).
disk_stat=
data_device=$(df --output=source "$data" 2>/dev/null | tail -n 1)
if [ -n "$data_device" ] && [ -e "$data_device" ]; then
  disk_stat=/sys/class/block/$(basename "$(readlink -f "$data_device")")/stat
  [ -r "$disk_stat" ] || disk_stat=
fi
# The bytes the disk has read since it started (field 3 of its stat: 512-byte sectors).
disk_bytes_read() {
  if [ -n "$disk_stat" ]; then mawk '{ printf "%.0f", $3 * 512 }' "$disk_stat"; else echo 0; fi
}
can_drop_caches() { [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; }
drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

# The real mail store: the SpamAssassin public corpus made into .msg files by the tests' own
# maker, and beside it the first 8 KiB of each file, cut beforehand, for `cat`.
ensure_real_store() {
  local maker=$root/tests/support/real_mail.py
  [ -f "$maker" ] || return 1
  local stamp
  stamp="$(sha1sum "$maker" | cut -d' ' -f1)"
  if [ "$(cat real/stamp 2>/dev/null)" != "$stamp" ]; then
    echo "Generating the real mail store in $data/real"
    rm -rf real
    mkdir -p real/precut
    python3 "$maker" --npm-dir "$data/npm" real/msg >/dev/null
    # shellcheck disable=SC2012 # the corpus's names are plain
    ls -U real/msg | while IFS= read -r name; do
      head -c 8192 "real/msg/$name" >"real/precut/$name"
    done
    echo "$stamp" >real/stamp
  fi
}

# Times NAME=COMMAND tools on a cold cache: $cold_rounds rounds, each running every tool once,
# the order turned by one from round to round; before each run the outputs are removed and the
# page cache dropped (untimed). Writes "NAME seconds disk-bytes-read" lines to results/$1.cold.
time_cold() {
  local label=$1 clean=$2
  shift 2
  local tools=("$@") count=$# round i name command before after start end
  rm -f "results/$label.cold"
  for round in $(seq "$cold_rounds"); do
    for i in $(seq 0 $((count - 1))); do
      local tool=${tools[$(((i + round - 1) % count))]}
      name=${tool%%=*}
      command=${tool#*=}
      sh -c "$clean"
      drop_caches
      before=$(disk_bytes_read)
      start=$EPOCHREALTIME
      sh -c "$command" || fail "$label: $name failed"
      end=$EPOCHREALTIME
      after=$(disk_bytes_read)
      echo "$name $(mawk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
        "$((after - before))" >>"results/$label.cold"
    done
  done
  sh -c "$clean"
}

# "median min max" of one tool's cold runs, in seconds, and the median of the bytes the disk read,
# in MB; nothing when the tool did not run.
cold_stats() {
  local times bytes
  times=$(mawk -v name="$2" '$1 == name { print $2 }' "results/$1.cold")
  [ -n "$times" ] || return 0
  bytes=$(mawk -v name="$2" '$1 == name { print $3 / 1e6 }' "results/$1.cold")
  echo "$(median_column 1 %.4f <<<"$times") $(sort -g <<<"$times" | head -n 1)" \
    "$(sort -g <<<"$times" | tail -n 1) $(median_column 1 %.0f <<<"$bytes")"
}

cold_table=()
cold_row() { cold_table+=("$(printf '%-10s %-12s %9s %9s %9s %9s %10s %8s' "$@")"); }
cold_ratios=()

# A cold case: folder $2/msg, and $3, the folder of the texts `cat` copies (same names).
run_cold_case() {
  local label=$1 dir=$2 texts=$3
  if ! can_drop_caches; then
    notes+=("$label: skipped: dropping the page cache takes root (sync; echo 3 > /proc/sys/vm/drop_caches)")
    return
  fi
  ls -U "$dir/msg" >"results/$label.order"
  local count
  count=$(wc -l <"results/$label.order")
  echo "Case $label: checking the outputs ($count files; load $(load))"
  local rss
  rss=$(peak_rss /dev/null "$cli" --quiet "$dir/msg" "out/$label.mbx")
  if [ -n "$baseline" ]; then
    "$baseline" --quiet "$dir/msg" "out/$label.base" >/dev/null
    cmp "out/$label.mbx" "out/$label.base" || fail "$label: msg2mbx-cli and the baseline differ"
  fi
  rm -f "out/$label.mbx" "out/$label.base"
  local tools=("msg2mbx-cli=$cli --quiet $dir/msg out/$label.mbx >/dev/null")
  [ -n "$baseline" ] && tools+=("baseline=$baseline --quiet $dir/msg out/$label.base >/dev/null")
  tools+=("cat=cd $texts && xargs -s $xargs_size -a $data/results/$label.order cat > $data/out/$label.cat")
  tools+=("head-8k=cd $dir/msg && xargs -s $xargs_size -a $data/results/$label.order head -q -c 8192 > $data/out/$label.head")
  echo "Case $label: timing cold ($cold_rounds rounds, the page cache dropped before each run;" \
    "load $(load))"
  time_cold "$label" "rm -f out/$label.mbx out/$label.base out/$label.cat out/$label.head" \
    "${tools[@]}"
  # The ratios are to the export before (where there is no baseline: to cat) and to cat.
  local reference cat_median tool stats median low high megabytes
  cat_median=$(cold_stats "$label" cat | cut -d' ' -f1)
  reference=$cat_median
  [ -n "$baseline" ] && reference=$(cold_stats "$label" baseline | cut -d' ' -f1)
  for tool in msg2mbx-cli baseline cat head-8k; do
    stats=$(cold_stats "$label" "$tool")
    [ -n "$stats" ] || continue
    read -r median low high megabytes <<<"$stats"
    cold_row "$label" "$tool" "$median" "$low" "$high" "$(ratio "$median" "$reference")" \
      "$(ratio "$median" "$cat_median")" "$megabytes"
  done
  local ours
  ours=$(cold_stats "$label" msg2mbx-cli | cut -d' ' -f1)
  [ -n "$baseline" ] && cold_ratios+=("${label//-/_}_vs_baseline=$(ratio "$ours" "$reference")")
  notes+=("$label: peak RSS of msg2mbx-cli $rss MiB; disk read in MB, median of the runs" \
    "(the whole machine's: other programs' reads count too)")
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$rss" 'BEGIN { print (b > a) ? b : a }')
}

# 2 GiB of lone CRs (MSG2MBX_BENCH_CR_SIZE bytes): each an empty line, so the mailbox gets twice
# the bytes; `cat` copies that result, made beforehand.
run_crs_case() {
  local size=${MSG2MBX_BENCH_CR_SIZE:-$((2 * 1024 * 1024 * 1024))}
  local stamp="$size $generator_stamp"
  if [ "$(cat crs/stamp 2>/dev/null)" != "$stamp" ]; then
    echo "Generating $size lone CRs in $data/crs"
    rm -rf crs
    mkdir -p crs/store
    "$make_store" lone-crs "$size" crs/store/crs.msg crs/expected
    echo "$stamp" >crs/stamp
  fi
  echo "Case crs: checking the output (load $(load))"
  local ours_rss mboxrd_rss
  ours_rss=$(peak_rss /dev/null "$cli" --quiet crs/store out/crs.mbx)
  cmp out/crs.mbx crs/expected || fail "crs: the mailbox is not a CR LF for each CR"
  mboxrd_rss=$(peak_rss /dev/null "$cli" --quiet --mboxrd crs/store out/crs.rd)
  rm -f out/crs.mbx out/crs.rd
  notes+=("crs: the mailbox is a CR LF for each CR ($((2 * size)) bytes)")
  echo "Case crs: timing ($rounds rounds of $runs runs each; load $(load))"
  local tools=("msg2mbx-cli=$cli --quiet crs/store out/crs.mbx"
    "mboxrd=$cli --quiet --mboxrd crs/store out/crs.rd"
    "cat=cat crs/expected > out/crs.cat")
  [ -n "$baseline" ] && tools+=("baseline=$baseline --quiet crs/store out/crs.base")
  time_tools crs "rm -f out/crs.mbx out/crs.rd out/crs.cat out/crs.base" "${tools[@]}"
  local ours mboxrd cat
  ours=$(median_of crs msg2mbx-cli)
  mboxrd=$(median_of crs mboxrd)
  cat=$(median_of crs cat)
  row crs msg2mbx-cli "$ours" "$(ratio "$ours" "$cat")" - "$ours_rss"
  row crs "--mboxrd" "$mboxrd" "$(ratio "$mboxrd" "$cat")" - "$mboxrd_rss"
  if [ -n "$baseline" ]; then
    local before
    before=$(median_of crs baseline)
    row crs baseline "$before" "$(ratio "$before" "$cat")" - -
  fi
  row crs cat "$cat" 1.000 - -
  notes+=("crs: msg2mbx-cli / cat of the result = $(ratio "$ours" "$cat") (target at most 2)")
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$ours_rss" 'BEGIN { print (b > a) ? b : a }')
  peak_rss_mib=$(mawk -v a="$peak_rss_mib" -v b="$mboxrd_rss" 'BEGIN { print (b > a) ? b : a }')
  rm -f out/crs.mbx out/crs.rd out/crs.cat out/crs.base
}

# The window on the 10k store: msg2mbx-window-bench clicks Start in the real window and times the
# export from the click to the summary box, on a virtual X display (Xvfb, the xcb platform, which
# paints as on a desktop) and on the offscreen platform (which skips most of the painting). It
# runs msg2mbx-cli before each run of the window and times it too, so that the two alternate run
# by run under the same load, and checks that both write the same bytes each time.
xvfb_screen="-screen 0 1024x768x24 -dpi 96"
window_on() {
  local platform=$1
  shift
  if [ "$platform" = xcb ]; then
    xvfb-run -a -s "$xvfb_screen" env QT_QPA_PLATFORM=xcb "$window_bench" "$@"
  else
    QT_QPA_PLATFORM=$platform "$window_bench" "$@"
  fi
}

run_window_case() {
  ensure_store s10k 10000
  echo "Case window: timing ($rounds rounds of $runs runs each of msg2mbx-cli, then the window;" \
    "load $(load))"
  rm -f results/window.log results/window.*.round*
  local round platform
  for round in $(seq "$rounds"); do
    for platform in xcb offscreen; do
      window_on "$platform" --cli "$cli" --warmup 1 --runs "$runs" s10k/msg out/window.mbx \
        >"results/window.$platform.round$round" 2>>results/window.log ||
        fail "window ($platform): $(tail -n 1 results/window.log)"
      rm -f out/window.mbx
    done
  done
  notes+=("window: at every run the window's mailbox = msg2mbx-cli's byte for byte")

  # Column 2 of the run lines: the window's seconds; 3: the status line's paints; 4: the CLI's.
  local ours
  ours=$(cat results/window.*.round* | grep '^run ' | median_column 4 %.4f)
  row window msg2mbx-cli "$ours" - - -
  for platform in xcb offscreen; do
    local runs_of median paints paints_max rss note
    runs_of=$(cat results/window."$platform".round* | grep '^run ')
    median=$(median_column 2 %.4f <<<"$runs_of")
    paints=$(median_column 3 %g <<<"$runs_of")
    paints_max=$(mawk '$3 > m { m = $3 } END { print m + 0 }' <<<"$runs_of")
    rss=$(cat results/window."$platform".round* | grep -o 'peak_rss_mib=[0-9.]*' | cut -d= -f2 |
      sort -g | tail -n 1)
    row window "window-$platform" "$median" - - "$rss"
    note="window ($platform): click to summary box = $(ratio "$median" "$ours") x msg2mbx-cli"
    notes+=("$note; the status line painted $paints times a run (median), at most $paints_max")
    if [ "$platform" = xcb ]; then window_vs_cli=$(ratio "$median" "$ours"); fi
  done
}

echo "Machine: $(nproc) cores, load $(load) at the start"
for c in $cases; do
  case $c in
    10k) run_store_case 10k 10000 ;;
    window) run_window_case ;;
    100k) run_store_case 100k 100000 ;;
    2gib) run_big_case ;;
    crs) run_crs_case ;;
    cold-10k)
      ensure_store s10k 10000
      run_cold_case cold-10k s10k "$data/s10k/text"
      ;;
    cold-100k)
      ensure_store s100k 100000
      run_cold_case cold-100k s100k "$data/s100k/text"
      ;;
    cold-real)
      if ensure_real_store; then
        run_cold_case cold-real real "$data/real/precut"
      else
        notes+=("cold-real: skipped: no tests/support/real_mail.py to make the store with")
      fi
      ;;
    *) fail "unknown case $c" ;;
  esac
done

echo
printf '%-6s %-16s %10s %8s %8s %10s\n' case tool median_s vs_cat vs_awk peak_rss_mib
printf '%s\n' "${table[@]}"
echo
if [ ${#cold_table[@]} -gt 0 ]; then
  printf '%-10s %-12s %9s %9s %9s %9s %10s %8s\n' case tool median_s min_s max_s vs_before \
    vs_cat disk_MB
  printf '%s\n' "${cold_table[@]}"
  echo
fi
printf '%s\n' "${notes[@]}"
if [ -n "$ours_10k" ] && [ -n "$ours_100k" ]; then
  echo "scale: msg2mbx-cli 100k / 10k = $(ratio "$ours_100k" "$ours_10k") (target at most 11;" \
    "cat: $(ratio "$cat_100k" "$cat_10k"))"
fi
echo "load at the end: $(load)"
echo "ratio_vs_cat=${ratio_vs_cat:-NA} ratio_vs_awk=${ratio_vs_awk:-NA}" \
  "peak_rss_mib=$peak_rss_mib window_vs_cli=${window_vs_cli:-NA}" "${cold_ratios[@]}"
