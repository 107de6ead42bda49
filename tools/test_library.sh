#!/usr/bin/env bash
# Installs the library of a build into a scratch prefix and builds the consumer of
# examples/library/ against the installed tree alone, four ways: through find_package and
# through pkg-config, each linked to libquarvel.so and to libquarvel.a; runs each on the
# examples and on a file that is not there, and checks what they print. Checks too that the
# shared library exports the API and nothing else, the static library no more than it, and that
# each static build needs no
# libquarvel.so.
#
#   tools/test_library.sh [BUILD]               BUILD defaults to build/release, built already
#   tools/test_library.sh --installed PREFIX    the library installed under PREFIX already, as
#                                               the .deb packages put it under /usr
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$root/tools/install_deps.sh" "pkg-config pkgconf"

fail() {
  echo "test_library: $*" >&2
  exit 1
}

if [[ ${1:-} == --installed ]]; then
  prefix=$2
else
  prefix=$scratch/prefix
  cmake --install "${1:-$root/build/release}" --prefix "$prefix" >/dev/null
fi
libdir=$(dirname "$(find "$prefix"/lib* -name libquarvel.so -print -quit)")
[[ -n $libdir && -f $libdir/libquarvel.a && -f $libdir/pkgconfig/quarvel.pc ]] ||
  fail "the install lacks libquarvel.so, libquarvel.a or quarvel.pc"
soname=$(readelf -d "$libdir/libquarvel.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[[ $soname =~ ^libquarvel\.so\.[0-9]+$ && -f $libdir/$soname ]] ||
  fail "libquarvel.so has no versioned SONAME beside it: '$soname'"

# What the library exports: the API's functions, the three listeners', and their vtables and type
# information. No symbol of the scan's own, which would become part of the ABI.
nm -DC --defined-only "$libdir/libquarvel.so" | awk '{$1 = $2 = ""; print substr($0, 3)}' |
  grep -v -e '^quarvel::\(scan_\(file\|memory\|stream\)\|library_version\|json_line_of_[a-z_]*\)(' \
    -e '^quarvel::fix_\(file\|memory\)(' -e '^quarvel::check_\(file\|memory\|stream\)(' \
    -e '^quarvel::\(meaning_\|lzw_\)\?listener::' \
    -e '^\(vtable\|typeinfo\|typeinfo name\) for quarvel::\(meaning_\|lzw_\)\?listener$' \
    -e '^std::' -e '^void std::' -e '^__gnu_cxx::' >"$scratch/exported" || true
[[ ! -s $scratch/exported ]] ||
  fail "libquarvel.so exports more than the API: $(cat "$scratch/exported")"
# The static library offers a program no more names to bind to: every symbol it defines
# outright (not the merged inline functions and template instances, "W", "V" and "u") is one
# that the shared library exports.
nm -D --defined-only --format=posix "$libdir/libquarvel.so" | awk '{print $1}' | sort \
  >"$scratch/shared.symbols"
nm -g --defined-only --format=posix "$libdir/libquarvel.a" 2>/dev/null |
  awk 'NF >= 2 && $2 ~ /^[TDBR]$/ {print $1}' | sort -u >"$scratch/static.symbols"
[[ -s $scratch/static.symbols ]] || fail "libquarvel.a defines no symbol at all"
comm -13 "$scratch/shared.symbols" "$scratch/static.symbols" >"$scratch/static-only"
[[ ! -s $scratch/static-only ]] ||
  fail "libquarvel.a exports more than the API: $(c++filt <"$scratch/static-only" | head -20)"

# The consumer, from a copy outside the tree so that nothing of the tree's can be found.
consumer=$scratch/consumer
cp -r "$root/examples/library" "$consumer"
cd "$root/examples"
gifs=(*.gif)
expected=$scratch/expected
{
  for gif in "${gifs[@]}"; do
    case $gif in
      still.gif | interlaced.gif) echo "$gif: 1 images, sound" ;;
      animation.gif) echo "$gif: 2 images, sound" ;;
      stray_bytes.gif)
        echo "  warning: 4 bytes of unexpected data found before image 1."
        echo "  warning: GIF file terminator ';' was not found."
        echo "$gif: 1 images, not sound"
        ;;
      truncated.gif) echo "$gif: 1 images, not sound" ;;
      *) fail "no expected line for examples/$gif" ;;
    esac
  done
  echo "missing.gif: No such file or directory"
} >"$expected"

# check NAME PROGRAM: the program's output on the examples, and whether it is linked as NAME
# says.
check() {
  local name=$1 program=$2 status=0
  LD_LIBRARY_PATH=$libdir "$program" "${gifs[@]}" missing.gif >"$scratch/$name.out" || status=$?
  ((status == 1)) || fail "$name: status $status, expected 1 (two files are not sound)"
  diff "$expected" "$scratch/$name.out" || fail "$name prints other lines than expected (<)"
  if [[ $name == *static ]]; then
    if grep -q 'NEEDED.*libquarvel' <<<"$(readelf -d "$program")"; then
      fail "$name needs libquarvel.so"
    fi
  else
    grep -q "NEEDED.*\[$soname\]" <<<"$(readelf -d "$program")" || fail "$name does not need $soname"
  fi
  echo "$name: ok"
}

for kind in shared static; do
  use_static=OFF
  [[ $kind == static ]] && use_static=ON
  cmake -S "$consumer" -B "$scratch/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQUARVEL_USE_STATIC_LIBS=$use_static -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$scratch/cmake-$kind" >/dev/null
  check "find_package-$kind" "$scratch/cmake-$kind/gif_check"
done

export PKG_CONFIG_PATH=$libdir/pkgconfig
[[ $(pkg-config --modversion quarvel) == "$(sed -n 's/^#define QUARVEL_VERSION "\(.*\)"/\1/p' \
  "$prefix/include/quarvel/version.h")" ]] || fail "quarvel.pc and version.h name other versions"
read -ra cflags <<<"$(pkg-config --cflags quarvel)"
read -ra libs <<<"$(pkg-config --libs quarvel)"
read -ra static_libs <<<"$(pkg-config --libs --static quarvel)"
[[ " ${static_libs[*]} " == *" -lstdc++ "* ]] ||
  fail "quarvel.pc names no C++ runtime in Libs.private: ${static_libs[*]}"
# A program linked to the shared library from a prefix the loader does not search finds it by
# the path built into it.
c++ -std=c++17 -O2 "${cflags[@]}" "$consumer/gif_check.cpp" -o "$scratch/pc-rpath" "${libs[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir quarvel)"
(cd "$root/examples" && env -u LD_LIBRARY_PATH "$scratch/pc-rpath" still.gif) >/dev/null ||
  fail "a program built with the library's directory in its run path does not start"
c++ -std=c++17 -O2 "${cflags[@]}" "$consumer/gif_check.cpp" -o "$scratch/pc-shared" "${libs[@]}"
check pkg-config-shared "$scratch/pc-shared"
c++ -std=c++17 -O2 "${cflags[@]}" "$consumer/gif_check.cpp" -o "$scratch/pc-static" -static \
  "${static_libs[@]}"
check pkg-config-static "$scratch/pc-static"
