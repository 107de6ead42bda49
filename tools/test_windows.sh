#!/usr/bin/env bash
# Runs the end-to-end tests against the Windows build, under wine, and then the slow ones:
#
#   cmake --workflow --preset test && cmake --workflow --preset mingw-json &&
#     cmake --workflow --preset mingw && tools/test_windows.sh
#
# The Linux test binary drives quarvel.exe (QUARVEL_COMMAND, see testing/e2e_support.h), so the
# very same tests judge both builds. Wine gets a throwaway prefix in the Windows build
# directory, no display, no standard input, and none of its first-run dialogs (mono, gecko).
# Its server is kept up for the whole run, so that each test's run costs a fraction of a
# second rather than a start of wine, and is stopped at the end.
#
# Arguments: the Linux build and the Windows build, both built (build/release, build/mingw),
# and the build of quarvel-json.exe (build/mingw-json, cmake --workflow --preset mingw-json),
# whose end-to-end tests run too when it is there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux=$(cd "${1:-$root/build/release}" && pwd)
windows=$(cd "${2:-$root/build/mingw}" && pwd)
exe=$windows/quarvel.exe
json_build=${3:-$root/build/mingw-json}
json_exe=$( (cd "$json_build" 2>/dev/null && pwd) || echo "$json_build")/quarvel-json.exe
# The fixtures that run the built program; the in-memory tests have nothing to learn here.
tests='^(Quarvel|Examples)\.'

fail() {
  echo "test_windows: $*" >&2
  exit 1
}

[[ -f $exe ]] || fail "no $exe: build it with cmake --workflow --preset mingw"
command -v wine >/dev/null || fail "no wine: tools/install_deps.sh installs it"

# Statically linked: nothing but system DLLs, none of mingw's (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1), so the one file runs on any Windows.
for program in "$exe" "$json_exe"; do
  [[ -f $program ]] || continue
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print $3}' | sort -u)
  echo "$(basename "$program") imports: ${dlls//$'\n'/ }"
  if grep -qi '^lib' <<<"$dlls"; then fail "$(basename "$program") needs mingw DLLs: $dlls"; fi
done

source "$root/tools/wine_prefix.sh"
wine_prefix "$windows/wine-prefix"
SECONDS=0
# Wine's own processes (its server, services, devices) outlive the program that started them
# and keep its standard output and error: those go to files here, never to a pipe that
# someone waits on to close.
timeout 300 wineboot --init </dev/null >/dev/null 2>&1 || fail "wineboot --init failed"
# Let everything that wineboot started settle and end, then keep one idle server for the tests.
timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || fail "wine's first start did not settle"
wineserver -p </dev/null >/dev/null 2>&1
usage=$WINEPREFIX/usage.txt
(cd "$windows" && timeout 60 wine "$exe" </dev/null >"$usage" 2>&1) ||
  fail "quarvel.exe with no argument failed: $(cat "$usage")"
grep -q 'USAGE:    quarvel  color_opt  filename' "$usage" ||
  fail "quarvel.exe with no argument printed: $(cat "$usage")"
echo "wine $(wine --version 2>/dev/null): prefix ready, quarvel.exe runs, in ${SECONDS}s"

SECONDS=0
QUARVEL_COMMAND="wine '$exe'" QUARVEL_PLATFORM=windows timeout 600 \
  ctest --test-dir "$linux" -R "$tests" --output-on-failure --no-tests=error -j8 </dev/null
echo "end-to-end tests of quarvel.exe under wine: ${SECONDS}s"

if [[ -f $json_exe ]]; then
  SECONDS=0
  QUARVEL_JSON_COMMAND="wine '$json_exe'" QUARVEL_PLATFORM=windows timeout 600 \
    ctest --test-dir "$linux" -R '^QuarvelJson\.' --output-on-failure --no-tests=error -j8 </dev/null
  echo "end-to-end tests of quarvel-json.exe under wine: ${SECONDS}s"
fi

# The slow ones too: a sparse file of more than 4 GiB, read through Windows' own file calls (the
# test over a pipe needs /dev/stdin, and skips).
SECONDS=0
QUARVEL_COMMAND="wine '$exe'" QUARVEL_PLATFORM=windows timeout 600 \
  ctest --test-dir "$linux" -L slow --output-on-failure --no-tests=error </dev/null
echo "slow tests of quarvel.exe under wine: ${SECONDS}s"
