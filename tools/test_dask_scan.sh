#!/usr/bin/env bash
# Runs the tests of tools/dask_scan.py, the collection scan on a Dask cluster, on a cluster of
# worker processes that the test starts on this machine (about 20 s):
#
#   cmake --workflow --preset test && tools/test_dask_scan.sh build/release
#
# Installs Debian's python3-distributed, which loads in /usr/bin/python3 only.
# Argument: the build directory whose quarvel-json is tested (build/release by default).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)

"$root/tools/install_deps.sh" "/usr/lib/python3/dist-packages/distributed python3-distributed"
SECONDS=0
# Dask's own deprecation notices are not this project's to fix.
timeout 120 /usr/bin/python3 -W ignore::DeprecationWarning "$root/tools/dask_scan_test.py" \
  "$build/quarvel-json" </dev/null
echo "the collection scan on Dask, tested on a local cluster: ${SECONDS}s"
