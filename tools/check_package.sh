#!/usr/bin/env bash
# Checks what a user gets: installs a build into a scratch DESTDIR and runs what landed there,
# then builds the Debian package and inspects its metadata and contents.
#
#   tools/check_package.sh BUILD_DIR          e.g. build/release, built already
#   tools/check_package.sh BUILD_DIR --dpkg   also, as root: dpkg -i the package on this
#                                             machine, run quarvel and man quarvel from the
#                                             system, then dpkg -r it again
#
# Needs dpkg-dev (dpkg-shlibdeps), groff and man-db; tools/install_deps.sh brings them.
set -euo pipefail

build=${1:?usage: tools/check_package.sh BUILD_DIR [--dpkg]}
dpkg_too=${2:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$build" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

# The example's report, as the installed program at PATH prints it.
check_runs() {
  local program=$1
  (cd "$root/examples" && "$program" still.gif </dev/null) >"$scratch/report" ||
    fail "$program still.gif ended with status $?"
  cmp -s "$scratch/report" "$root/examples/still.hex.txt" ||
    fail "$program still.gif does not print examples/still.hex.txt"
}

check_man_page() {
  local page=$1
  [[ -z $(groff -ww -man -z "$page" 2>&1) ]] || fail "groff warns about $page"
  # Into a file first: grep -q leaving early must not cut man off with SIGPIPE.
  MANWIDTH=80 man --warnings=all -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" || true
  grep -q '^EXIT STATUS' "$scratch/man.txt" ||
    fail "man -l $page does not render: $(cat "$scratch/man.err")"
  [[ ! -s $scratch/man.err ]] || fail "man -l $page warns: $(cat "$scratch/man.err")"
}

echo "--- cmake --install into a scratch DESTDIR, prefix /usr/local"
prefix=$scratch/destdir/usr/local
DESTDIR=$scratch/destdir cmake --install "$build" --prefix /usr/local >/dev/null
for file in bin/quarvel share/man/man1/quarvel.1 share/bash-completion/completions/quarvel; do
  [[ -f $prefix/$file ]] || fail "cmake --install put no $file under the prefix"
done
[[ -x $prefix/bin/quarvel ]] || fail "bin/quarvel is not executable"
check_runs "$prefix/bin/quarvel"
check_man_page "$prefix/share/man/man1/quarvel.1"
bash -c "source '$prefix/share/bash-completion/completions/quarvel' && complete -p quarvel" \
  >/dev/null || fail "the installed completion does not register itself"
(cd "$scratch/destdir" && find . -type f | sort)

echo "--- cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
grep -i 'warning' "$scratch/cpack.log" && fail "cpack warned"
version=$(sed -n 's/^project(quarvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
grep -q "^\.TH QUARVEL 1 [0-9-]* \"quarvel $version\"" "$root/quarvel.1" ||
  fail "the man page's title line does not name version $version"
deb=$scratch/package/quarvel_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") among: $(ls "$scratch/package")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == quarvel ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), not $version"
[[ $(field Section) == utils ]] || fail "Section is $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer is $(field Maintainer)"
[[ $(field Description) == "structural report of a GIF file"$'\n'* ]] ||
  fail "Description lacks its summary line or its long description"
# dpkg-shlibdeps must have found the C and C++ runtimes and nothing more.
depends=$(field Depends)
if [[ -z $depends && $(readelf -d "$prefix/bin/quarvel") == *NEEDED* ]]; then
  fail "no Depends for a dynamically linked executable: dpkg-shlibdeps did not run"
fi
IFS=, read -ra dependencies <<<"$depends"
for dependency in "${dependencies[@]}"; do
  name=$(awk '{print $1}' <<<"$dependency")
  case $name in
    libc6 | libstdc++6 | libgcc-s1) ;;
    *) fail "depends on $name, beyond the C and C++ runtimes" ;;
  esac
done
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/contents"
printf '%s\n' ./usr/bin/quarvel ./usr/share/bash-completion/completions/quarvel \
  ./usr/share/man/man1/quarvel.1 | diff - "$scratch/contents" ||
  fail "the package holds other files than the program, its man page and its completion"

if [[ $dpkg_too == --dpkg ]]; then
  echo "--- dpkg -i, run, man quarvel, dpkg -r"
  ((EUID == 0)) || fail "--dpkg needs root"
  if dpkg-query -W quarvel >/dev/null 2>&1; then
    fail "a quarvel package is installed already; not replacing it"
  fi
  trap 'dpkg -r quarvel >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  dpkg -i "$deb"
  [[ $(command -v quarvel) == /usr/bin/quarvel ]] || fail "quarvel is not /usr/bin/quarvel on PATH"
  check_runs quarvel
  # Slimmed images tell dpkg to leave manuals out; there is then nothing for man to find.
  if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "man quarvel not checked: dpkg on this machine is told not to install manuals"
  else
    page=$(man -w quarvel) || fail "man finds no page for quarvel"
    [[ $page == /usr/share/man/man1/quarvel.1* ]] || fail "man quarvel finds $page"
    MANWIDTH=80 man quarvel >"$scratch/man.txt" 2>&1 || true
    grep -q 'print a structural report of a GIF file' "$scratch/man.txt" ||
      fail "man quarvel does not show the page: $(cat "$scratch/man.txt")"
  fi
  dpkg -r quarvel
  [[ ! -e /usr/bin/quarvel ]] || fail "dpkg -r left /usr/bin/quarvel behind"
fi

echo "--- the package and the installed tree are as they should be"
