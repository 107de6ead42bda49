#!/usr/bin/env bash
# Builds the program and the whole test suite for each Linux cross target and runs it there,
# the slow tests too, all targets at once:
#
#   tools/test_cross.sh                 i686, aarch64 and s390x
#   tools/test_cross.sh s390x           one of them
#
# Each target is its preset's workflow (cmake --workflow --preset TARGET: configure, build,
# test) and then `ctest -L slow` in build/TARGET. i686 runs on the x86-64 kernel itself; aarch64
# and s390x (big-endian) run under qemu-user, which the build names as the tests' emulator.
# What each target printed goes to build/TARGET.log; the summary of each is shown here.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
targets=("$@")
((${#targets[@]})) || targets=(i686 aarch64 s390x)

"$root/tools/install_deps.sh" "/usr/src/googletest/CMakeLists.txt googletest" \
  "i686-linux-gnu-g++ g++-i686-linux-gnu" "aarch64-linux-gnu-g++ g++-aarch64-linux-gnu" \
  "s390x-linux-gnu-g++ g++-s390x-linux-gnu" "qemu-aarch64 qemu-user" "qemu-s390x qemu-user"

run_target() {
  local target=$1
  SECONDS=0
  cmake --workflow --preset "$target" </dev/null &&
    ctest --test-dir "build/$target" -L slow --output-on-failure </dev/null
  local status=$?
  echo "time: ${SECONDS}s"
  return $status
}

mkdir -p build
declare -A pids
for target in "${targets[@]}"; do
  run_target "$target" >"build/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then verdict=passed; else verdict=FAILED; failed+=("$target"); fi
  # ctest's count of the whole suite, then of the slow tests, then the time.
  counts=($(sed -n 's/.* out of \([0-9]*\)$/\1/p' "build/$target.log"))
  echo "$target: $verdict: ${counts[0]:-?} tests, ${counts[1]:-?} slow;" \
    "$(grep '^time:' "build/$target.log" || echo 'time: ?')"
done

for target in "${failed[@]}"; do
  printf '\n--- build/%s.log, last 60 lines\n' "$target"
  tail -n 60 "build/$target.log"
done
((${#failed[@]} == 0))
