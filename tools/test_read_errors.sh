#!/usr/bin/env bash
# Runs the read-error tests with FUSE required, so that a machine without it fails here rather
# than skipping them; then the unit tests of failing reads built for Windows, under wine:
#
#   cmake --workflow --preset test && tools/test_read_errors.sh build/release
#
# Linux: installs what the FUSE file system of the tests needs (tools/failing_fs.py: Debian's
# python3-fusepy and fuse3), then runs the unit tests of failing reads and the end-to-end tests
# of /proc/self/mem and of files whose reads fail past an offset.
#
# Windows: the unit tests of the byte source and of the command line (scan/byte_source_test.cpp,
# app/command_line_test.cpp: a stream that fails after N bytes at every place of a scan), those
# of each stop search variant built for Windows (scan/stop_search_test.cpp) and the scan
# itself are compiled with mingw-w64 and GoogleTest's own sources (Debian's
# googletest), as the suite's test binary is built for Linux only, and run under wine with a
# throwaway prefix. The end-to-end tests reach quarvel.exe through tools/test_windows.sh.
#
# Argument: the Linux build directory (build/release by default). Windows objects go to
# build/read-errors-windows.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)

"$root/tools/install_deps.sh" "/usr/lib/python3/dist-packages/fusepy.py python3-fusepy" \
  "fusermount3 fuse3"
[[ -e /dev/fuse ]] || { echo "test_read_errors: no /dev/fuse on this machine" >&2; exit 1; }

QUARVEL_REQUIRE_FUSE=1 timeout 300 ctest --test-dir "$build" --output-on-failure --no-tests=error \
  -R 'ReadError|FailedRead|ReadInterrupted|Status6' </dev/null

# The posix-thread flavour of the compiler: GoogleTest needs std::mutex.
"$root/tools/install_deps.sh" "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64" \
  "/usr/src/googletest/googletest/src/gtest-all.cc googletest" "wine wine"
SECONDS=0
windows=$root/build/read-errors-windows
gtest=/usr/src/googletest/googletest
mkdir -p "$windows"
sources=("$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" "$root/app/command_line.cpp"
  "$root/scan/byte_source_test.cpp" "$root/app/command_line_test.cpp"
  "$root/scan/stop_search_test.cpp")
for source in "$root"/scan/*.cpp "$root"/lzw/*.cpp "$root"/output/*.cpp "$root"/report/*.cpp \
  "$root"/words/message_words.cpp; do
  [[ $source == *_test.cpp || $source == *_perftest.cpp ]] || sources+=("$source")
done
# Each source to its object, eight at a time; the project's warnings, as errors, on its own.
printf '%s\n' "${sources[@]}" | xargs -P 8 -I{} sh -c '
  object=$0/$(basename "$1" .cpp).o
  case $1 in
    */gtest*) flags="-I$2/include -I$2" ;;
    *) flags="-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror
              -I$3 -I$3/include -I$2/include" ;;
  esac
  exec x86_64-w64-mingw32-g++-posix -std=c++20 -O1 $flags -c "$1" -o "$object"
' "$windows" {} "$gtest" "$root"
x86_64-w64-mingw32-g++-posix -static -o "$windows/read_error_tests.exe" "$windows"/*.o

source "$root/tools/wine_prefix.sh"
wine_prefix "$windows/wine-prefix"
# Wine's first start writes its news to standard error: only the tests' output is kept.
(cd "$windows" && timeout 300 wine read_error_tests.exe --gtest_brief=1 </dev/null \
  >"$windows/wine.out" 2>"$windows/wine.err") || {
  cat "$windows/wine.out" "$windows/wine.err" >&2
  echo "test_read_errors: the unit tests failed under wine" >&2
  exit 1
}
tail -n 1 "$windows/wine.out"
echo "unit tests of failing reads for Windows, built and run under wine: ${SECONDS}s"
