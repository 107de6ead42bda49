#!/usr/bin/env bash
# Builds the fuzz target and runs it for a bounded time; fails on any finding.
#
#   fuzz/run.sh [SECONDS [JOBS]]     default: 120 seconds, 4 parallel jobs
#
# Seeds: the examples, the generated cases (build/fuzz/fuzz_seeds) and, when it is beside the
# project, the shared corpus of real-world files. What the fuzzer learns accumulates in
# build/fuzz/corpus; crash, timeout and out-of-memory inputs land in build/fuzz/findings/.
# Replay one with: build/fuzz/quarvel_fuzz FILE
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-120}
jobs=${2:-4}

cmake --workflow --preset fuzz >/dev/null

build=build/fuzz
mkdir -p "$build/corpus" "$build/findings" "$build/example_seeds"
cp examples/*.gif "$build/example_seeds/"  # the GIFs only, not the reports beside them
seeds=("$build/fuzz_seeds" "$build/example_seeds")
if [[ -d ../shared/corpus ]]; then seeds+=(../shared/corpus); fi

# -timeout: any input that takes seconds is a hang, since a scan is one pass over at most
# max_len bytes. -malloc_limit_mb: the scan allocates nothing that grows with its input.
status=0
"$build/quarvel_fuzz" -fork="$jobs" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=1024 -malloc_limit_mb=64 -max_len=8192 -dict=fuzz/gif.dict \
  -artifact_prefix="$build/findings/" -print_final_stats=1 \
  "$build/corpus" "${seeds[@]}" >"$build/fuzz.log" 2>&1 || status=$?
tail -n 20 "$build/fuzz.log"

findings=$(find "$build/findings" -type f | wc -l)
if ((status != 0 || findings != 0)); then
  echo "fuzz: exit status $status, $findings finding(s) in $build/findings (log: $build/fuzz.log)"
  exit 1
fi
echo "fuzz: ${seconds}s with $jobs jobs, no finding"
