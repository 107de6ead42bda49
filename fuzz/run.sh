#!/usr/bin/env bash
# Builds the fuzz target and runs it for a bounded time; fails on any finding.
#
#   fuzz/run.sh [SECONDS [JOBS]]     default: 120 seconds, 4 parallel jobs
#   fuzz/run.sh SECONDS JOBS fix     quarvel-fix's plan and writer instead (fuzz/fix_fuzzer.cpp)
#
# Seeds: the examples, the generated cases (build/fuzz/fuzz_seeds) and, when it is beside the
# project, the shared corpus of real-world files. What the fuzzer learns accumulates in
# build/fuzz/corpus; crash, timeout and out-of-memory inputs land in build/fuzz/findings/.
# Replay one with: build/fuzz/quarvel_fuzz FILE
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-120}
jobs=${2:-4}
target=quarvel_fuzz
if [[ ${3:-} == fix ]]; then target=quarvel_fix_fuzz; fi

cmake --workflow --preset fuzz >/dev/null

build=build/fuzz
mkdir -p "$build/corpus" "$build/findings" "$build/example_seeds"
cp examples/*.gif "$build/example_seeds/"  # the GIFs only, not the reports beside them
seeds=("$build/fuzz_seeds" "$build/example_seeds")
if [[ -d ../shared/corpus ]]; then seeds+=(../shared/corpus); fi
if [[ $target == quarvel_fix_fuzz ]]; then
  # Its inputs start with two bytes of operations: each seed behind every mend and strip, and
  # behind a few frames and delays.
  mkdir -p "$build/fix_corpus" "$build/fix_seeds"
  for directory in "${seeds[@]}"; do
    for file in "$directory"/*; do
      [[ -f $file && $(stat -c %s "$file") -le 8192 ]] || continue
      name=$(basename "$file")
      { printf '\xff\x3f'; cat "$file"; } >"$build/fix_seeds/all_$name"
      { printf '\x1b\x61'; cat "$file"; } >"$build/fix_seeds/frames_$name"
    done
  done
  seeds=("$build/fix_seeds")
fi

# -timeout: any input that takes seconds is a hang, since a scan is one pass over at most
# max_len bytes. -malloc_limit_mb: the scan allocates nothing that grows with its input.
status=0
"$build/$target" -fork="$jobs" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=1024 -malloc_limit_mb=64 -max_len=8192 -dict=fuzz/gif.dict \
  -artifact_prefix="$build/findings/" -print_final_stats=1 \
  "$build/$([[ $target == quarvel_fix_fuzz ]] && echo fix_corpus || echo corpus)" "${seeds[@]}" \
  >"$build/fuzz.log" 2>&1 || status=$?
tail -n 20 "$build/fuzz.log"

findings=$(find "$build/findings" -type f | wc -l)
if ((status != 0 || findings != 0)); then
  echo "fuzz: exit status $status, $findings finding(s) in $build/findings (log: $build/fuzz.log)"
  exit 1
fi
echo "fuzz: $target ${seconds}s with $jobs jobs, no finding"
