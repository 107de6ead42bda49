#!/usr/bin/env bash
# Runs the read-error tests of a built test suite with FUSE required, so that a machine
# without it fails here rather than skipping them:
#
#   cmake --workflow --preset test && tools/test_read_errors.sh build/release
#
# Installs what the FUSE file system of the tests needs (tools/failing_fs.py: Debian's
# python3-fusepy and fuse3), then runs the unit tests of failing reads and the end-to-end
# tests of /proc/self/mem and of files whose reads fail past an offset.
#
# Argument: the build directory (build/release by default).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)

"$root/tools/install_deps.sh" "/usr/lib/python3/dist-packages/fusepy.py python3-fusepy" \
  "fusermount3 fuse3"
[[ -e /dev/fuse ]] || { echo "test_read_errors: no /dev/fuse on this machine" >&2; exit 1; }

QUARVEL_REQUIRE_FUSE=1 timeout 300 ctest --test-dir "$build" --output-on-failure --no-tests=error \
  -R 'ReadError|FailedRead|ReadInterrupted|Status6' </dev/null
