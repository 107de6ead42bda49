#!/usr/bin/env bash
# Tests the WebAssembly build: the unit tests of the stop search and the byte source under
# Node.js, the end-to-end tests against quarvel.js and quarvel-json.js under Node.js, the page's
# modules under Node.js (web/*.test.mjs), then the page in headless Chromium (web/test/), at a
# desktop's size and a phone's, both held against the native build:
#
#   cmake --workflow --preset test && cmake --workflow --preset wasm && tools/test_wasm.sh
#
# The Linux test binary drives `node quarvel.js` (QUARVEL_COMMAND, see testing/e2e_support.h), so
# the very same tests judge both builds. The browser test installs puppeteer-core from
# web/package-lock.json and drives Debian's chromium; it saves a screenshot of the page in the
# WebAssembly build directory.
#
# Arguments: the Linux build and the WebAssembly build, both built (build/release, build/wasm).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux=$(cd "${1:-$root/build/release}" && pwd)
wasm=$(cd "${2:-$root/build/wasm}" && pwd)
# The fixtures that run the built program; the in-memory tests have nothing to learn here.
tests='^(Quarvel|Examples)\.'

fail() {
  echo "test_wasm: $*" >&2
  exit 1
}

for built in "$wasm/quarvel.js" "$wasm/quarvel.wasm" "$wasm/web/quarvel_web.wasm"; do
  [[ -f $built ]] || fail "no $built: build it with cmake --workflow --preset wasm"
done
command -v node >/dev/null || fail "no node: tools/install_deps.sh installs it"
echo "node $(node --version); sizes: $(stat -c '%n %s bytes' "$wasm/quarvel.wasm" \
  "$wasm/web/quarvel_web.wasm" "$wasm/web/quarvel_web.js" | sed "s|$wasm/||" | paste -sd ';')"

# The tests of the stop search and of the byte source, built for WebAssembly (cmake/wasm.cmake):
# its SIMD search is proven in the engine that runs it. The build is configured again in case
# GoogleTest's sources came only now.
SECONDS=0
"$root/tools/install_deps.sh" "/usr/src/googletest/googletest/src/gtest-all.cc googletest"
cmake "$wasm" >/dev/null
cmake --build "$wasm" --target quarvel_wasm_tests -j 4 >/dev/null
(cd "$wasm" && timeout 300 node quarvel_wasm_tests.js --gtest_brief=1 </dev/null) ||
  fail "the unit tests failed under Node.js"
echo "stop search and byte source tests of the WebAssembly build under Node.js: ${SECONDS}s"

SECONDS=0
QUARVEL_COMMAND="node '$wasm/quarvel.js'" QUARVEL_PLATFORM=node timeout 600 \
  ctest --test-dir "$linux" -R "$tests" --output-on-failure --no-tests=error -j8 </dev/null
echo "end-to-end tests of quarvel.js under Node.js: ${SECONDS}s"

# quarvel-json.js, one job in the main thread: the same end-to-end tests as the native program.
if [[ -f $wasm/quarvel-json.js ]]; then
  SECONDS=0
  QUARVEL_JSON_COMMAND="node '$wasm/quarvel-json.js'" QUARVEL_PLATFORM=node timeout 600 \
    ctest --test-dir "$linux" -R '^QuarvelJson\.' --output-on-failure --no-tests=error -j8 </dev/null
  echo "end-to-end tests of quarvel-json.js under Node.js: ${SECONDS}s"
fi

# The npm package (npm/): its objects against the native quarvel-json's, each kind of source,
# its errors, and the packed .tgz installed offline into an empty project.
if [[ -f $wasm/npm/quarvel/package.json ]]; then
  SECONDS=0
  QUARVEL_NATIVE_JSON=$linux/quarvel-json timeout 600 \
    ctest --test-dir "$wasm" -L npm --output-on-failure --no-tests=error </dev/null
  echo "the npm package's tests under Node.js: ${SECONDS}s"
fi

# The page's modules that need no browser (its fields, records, counts), under Node.js alone.
SECONDS=0
(cd "$root/web" && node --test ./*.test.mjs </dev/null) || fail "the page's unit tests failed"
echo "the page's unit tests under Node.js: ${SECONDS}s"

SECONDS=0
(cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
# The viewer's block offsets are held against quarvel-json's, when it is built.
json=
[[ -x $linux/quarvel-json ]] && json=$linux/quarvel-json
QUARVEL_SITE=$wasm/web QUARVEL_NATIVE=$linux/quarvel QUARVEL_JSON=$json \
  QUARVEL_SCREENSHOT=$wasm/screenshot.png \
  timeout 600 node --test --test-timeout=300000 "$root/web/test/" </dev/null
echo "browser test of the page: ${SECONDS}s; screenshot: $wasm/screenshot.png"
