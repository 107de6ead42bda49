#!/usr/bin/env bash
# Builds every package and archive of a release and checks what each one gives its user:
#
#   cmake --workflow --preset package   build/package: the .deb and .rpm packages (the programs,
#                                       libquarvel2, libquarvel-dev / quarvel-devel), clean under
#                                       lintian and rpmlint and holding the same files, the tree
#                                       that cmake --install makes, and the source archive, which
#                                       must build and pass the tests from a scratch directory
#                                       outside git with the README's two commands
#   cmake --workflow --preset mingw     build/mingw: the Windows zip, with quarvel-json.exe of
#                                       build/mingw-json (--preset mingw-json, built first)
#
#   tools/check_package.sh          build and check
#   tools/check_package.sh --dpkg   also, as root: dpkg -i the .deb packages on this machine, run
#                                   quarvel and quarvel-json, man both, build and run the
#                                   library's consumer against the system (tools/test_library.sh
#                                   --installed /usr), scan with python3-quarvel in the system's
#                                   Python, then dpkg -r them again
#
# Every name and field must carry the one version, project()'s in CMakeLists.txt. Installs what
# it needs through tools/install_deps.sh.
set -euo pipefail

dpkg_too=${1:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

"$root/tools/install_deps.sh" "dpkg-shlibdeps dpkg-dev" "lintian lintian" "rpmbuild rpm" \
  "rpmlint rpmlint" "groff groff-base" "man man-db" "unzip unzip" \
  "x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64"

# Runs a command quietly, its output kept in case it fails.
quietly() {
  local log=$scratch/log
  "$@" >"$log" 2>&1 || fail "$* failed: $(tail -40 "$log")"
}

# The example's report, as the program at PATH prints it.
check_runs() {
  local program=$1
  (cd "$root/examples" && "$program" still.gif </dev/null) >"$scratch/report" ||
    fail "$program still.gif ended with status $?"
  cmp -s "$scratch/report" "$root/examples/still.hex.txt" ||
    fail "$program still.gif does not print examples/still.hex.txt"
}

# A gzip file as Debian wants it: level 9 (XFL 2), no name, no time stamp.
check_gzip_9n() {
  local file=$1 header
  header=$(od -An -tu1 -N10 "$file" | tr -s ' ')
  [[ $header == " 31 139 8 0 0 0 0 0 2 "* ]] || fail "$file is not gzip -9n: header$header"
}

check_man_page() {
  local page=$1 title
  title=$(basename "$page" .1.gz | tr '[:lower:]' '[:upper:]')
  check_gzip_9n "$page"
  [[ -z $(zcat "$page" | groff -ww -man -z 2>&1) ]] || fail "groff warns about $page"
  zgrep -q "^\\.TH $title 1 [0-9-]* \"quarvel $version\"" "$page" ||
    fail "the title line of $page does not name version $version"
  # Into a file first: grep -q leaving early must not cut man off with SIGPIPE.
  MANWIDTH=80 man --warnings=all -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" || true
  grep -q '^EXIT STATUS' "$scratch/man.txt" ||
    fail "man -l $page does not render: $(cat "$scratch/man.err")"
  [[ ! -s $scratch/man.err ]] || fail "man -l $page warns: $(cat "$scratch/man.err")"
}

echo "--- cmake --workflow --preset package, and --preset mingw"
cd "$root"
quietly cmake --workflow --preset package
quietly cmake --workflow --preset mingw-json
quietly cmake --workflow --preset mingw
build=$root/build/package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
contact=$(sed -n 's/^QUARVEL_PACKAGE_CONTACT:STRING=//p' "$build/CMakeCache.txt")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no project version in $build/CMakeCache.txt"
# The shared library's ABI, apart from the release: its SONAME, its file and its package's name.
abi=$(sed -n 's/^set(QUARVEL_SOVERSION \([0-9]*\))$/\1/p' "$root/cmake/library.cmake")
[[ $abi =~ ^[0-9]+$ ]] || fail "no QUARVEL_SOVERSION in cmake/library.cmake"
runtime=libquarvel$abi
# The names that the version must be in.
deb=$build/quarvel_${version}_$(dpkg --print-architecture).deb
library_deb=$build/${runtime}_${version}_$(dpkg --print-architecture).deb
dev_deb=$build/libquarvel-dev_${version}_$(dpkg --print-architecture).deb
rpm=$build/quarvel-${version}-1.$(uname -m).rpm
library_rpm=$build/${runtime}-${version}-1.$(uname -m).rpm
devel_rpm=$build/quarvel-devel-${version}-1.$(uname -m).rpm
python_deb=$build/python3-quarvel_${version}_$(dpkg --print-architecture).deb
python_rpm=$build/python3-quarvel-${version}-1.$(uname -m).rpm
debs=("$deb" "$library_deb" "$dev_deb" "$python_deb")
rpms=("$rpm" "$library_rpm" "$devel_rpm" "$python_rpm")
source_archive=$build/quarvel-$version.tar.gz
zip=$root/build/mingw/quarvel-$version-win64.zip
for file in "${debs[@]}" "${rpms[@]}" "$source_archive" "$zip"; do
  [[ -f $file ]] || fail "no $(basename "$file") among: $(ls "$(dirname "$file")")"
done

echo "--- cmake --install into a scratch DESTDIR, prefix /usr/local"
prefix=$scratch/destdir/usr/local
DESTDIR=$scratch/destdir cmake --install "$build" --prefix /usr/local >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for file in bin/quarvel bin/quarvel-json bin/quarvel-fix share/man/man1/quarvel.1.gz \
  share/man/man1/quarvel-json.1.gz share/man/man1/quarvel-fix.1.gz \
  share/bash-completion/completions/quarvel share/bash-completion/completions/quarvel-json \
  share/bash-completion/completions/quarvel-fix share/doc/quarvel/copyright \
  share/doc/quarvel/changelog.gz include/quarvel/quarvel.h include/quarvel/json.h \
  include/quarvel/facts.h include/quarvel/control_fields.h include/quarvel/fatal_kinds.h \
  include/quarvel/finding_kinds.h include/quarvel/warning_kinds.h include/quarvel/version.h \
  include/quarvel/fix.h \
  "$libdir/libquarvel.a" "$libdir/libquarvel.so.$abi.$version" \
  "$libdir/pkgconfig/quarvel.pc" "$libdir/cmake/quarvel/quarvelConfig.cmake" \
  "$libdir/cmake/quarvel/quarvelConfigVersion.cmake"; do
  [[ -f $prefix/$file ]] || fail "cmake --install put no $file under the prefix"
done
[[ -x $prefix/bin/quarvel && -x $prefix/bin/quarvel-json && -x $prefix/bin/quarvel-fix ]] ||
  fail "bin/quarvel, bin/quarvel-json or bin/quarvel-fix is not executable"
check_runs "$prefix/bin/quarvel"
# The Python package where Debian's Python reads it for a prefix of /usr, and the command that
# finds it beside itself.
python_dir=$prefix/lib/python3/dist-packages
for file in __init__.py __init__.pyi dask.py dask.pyi py.typed _flat.py _command.py \
    _statuses.py _partitions.py _run_directory.py _cluster.py; do
  [[ -f $python_dir/quarvel/$file ]] || fail "cmake --install put no quarvel/$file in $python_dir"
done
PYTHONPATH=$python_dir /usr/bin/python3 -c '
import sys, quarvel
facts = quarvel.scan(sys.argv[1])
assert facts["status"] == 0 and quarvel.__file__.startswith(sys.argv[2]), facts
' "$root/examples/still.gif" "$python_dir" || fail "the installed Python package does not scan"
[[ $("$prefix/bin/quarvel-dask" --version) == "quarvel-dask $version" ]] ||
  fail "the installed quarvel-dask does not run"
check_man_page "$prefix/share/man/man1/quarvel-dask.1.gz"
grep -q '"status":0' <<<"$("$prefix/bin/quarvel-json" "$root/examples/still.gif")" ||
  fail "the installed quarvel-json does not scan examples/still.gif"
grep -qx "prefix=/usr/local" "$prefix/$libdir/pkgconfig/quarvel.pc" ||
  fail "the installed quarvel.pc does not name the prefix it was installed to"
check_man_page "$prefix/share/man/man1/quarvel.1.gz"
check_man_page "$prefix/share/man/man1/quarvel-json.1.gz"
check_man_page "$prefix/share/man/man1/quarvel-fix.1.gz"
"$prefix/bin/quarvel-fix" --dry-run "$root/examples/still.gif" | grep -qx 'nothing to change' ||
  fail "the installed quarvel-fix does not plan examples/still.gif"
check_gzip_9n "$prefix/share/doc/quarvel/changelog.gz"
# The licence's own paragraph, the one after a blank line, undone from its indented form.
awk 'text {sub(/^ /, ""); sub(/^\.$/, ""); print} prev == "" && /^License: MIT$/ {text = 1}
     {prev = $0}' "$prefix/share/doc/quarvel/copyright" >"$scratch/licence"
sed '1,/^Copyright (c)/d' LICENSE | sed '1{/^$/d}' | cmp -s - "$scratch/licence" ||
  fail "the copyright file's licence text is not LICENSE's: $(cat "$scratch/licence")"
for command in quarvel quarvel-json quarvel-fix; do
  bash -c "source '$prefix/share/bash-completion/completions/$command' && complete -p $command" \
    >/dev/null || fail "the installed completion of $command does not register itself"
done

echo "--- the .deb: $(basename "$deb")"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "${2:-$deb}" "$1"; }
[[ $(field Package) == quarvel ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), not $version"
[[ $(field Section) == graphics ]] || fail "Section is $(field Section)"
[[ $(field Priority) == optional ]] || fail "Priority is $(field Priority)"
[[ $(field Maintainer) == "$contact" ]] || fail "Maintainer is $(field Maintainer), not $contact"
[[ $(field Description) == "structural report of a GIF file"$'\n'* ]] ||
  fail "Description lacks its summary line or its long description"
# Linked dynamically, as distributions want: dpkg-shlibdeps must have found the C and C++
# runtimes and nothing more.
[[ $(readelf -d "$prefix/bin/quarvel") == *NEEDED* ]] || fail "the packaged quarvel is static"
depends=$(field Depends)
[[ -n $depends ]] || fail "no Depends for a dynamic executable: dpkg-shlibdeps did not run"
IFS=, read -ra dependencies <<<"$depends"
for dependency in "${dependencies[@]}"; do
  name=$(awk '{print $1}' <<<"$dependency")
  case $name in
    libc6 | libstdc++6 | libgcc-s1) ;;
    *) fail "depends on $name, beyond the C and C++ runtimes" ;;
  esac
done

echo "--- the library's .deb packages: $(basename "$library_deb"), $(basename "$dev_deb")"
dpkg-deb --info "$library_deb"
dpkg-deb --info "$dev_deb" | grep -E '^ (Package|Version|Section|Depends):'
[[ $(field Package "$library_deb") == "$runtime" && $(field Section "$library_deb") == libs ]] ||
  fail "$(basename "$library_deb") is not package $runtime of section libs"
[[ $(field Package "$dev_deb") == libquarvel-dev && $(field Section "$dev_deb") == libdevel ]] ||
  fail "$(basename "$dev_deb") is not package libquarvel-dev of section libdevel"
[[ $(field Depends "$dev_deb") == "$runtime (= $version)" ]] ||
  fail "libquarvel-dev depends on $(field Depends "$dev_deb"), not $runtime (= $version)"
for dependency in $(field Depends "$library_deb" | tr -d ' ' | tr ',' ' '); do
  case ${dependency%%(*} in
    libc6 | libstdc++6 | libgcc-s1) ;;
    *) fail "$runtime depends on $dependency, beyond the C and C++ runtimes" ;;
  esac
done
# The shlibs file tells dpkg-shlibdeps of a program linked to the library what to depend on;
# the trigger runs ldconfig.
control_file() { dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO "./$1"; }
grep -qx "libquarvel $abi $runtime (= $version)" <<<"$(control_file shlibs)" ||
  fail "$runtime has no shlibs line for libquarvel.so.$abi"
grep -qx "activate-noawait ldconfig" <<<"$(control_file triggers)" || fail "$runtime has no ldconfig trigger"
# The SONAME that programs linked to it record, and that names the package.
dpkg-deb -x "$library_deb" "$scratch/runtime"
soname=$(readelf -d "$scratch"/runtime/usr/lib/*/"libquarvel.so.$abi.$version" |
  sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[[ $soname == "libquarvel.so.$abi" ]] || fail "the shared library's SONAME is $soname, not libquarvel.so.$abi"

# No error and no warning; the notes of the info level are shown, not judged. Root or not,
# lintian says so on standard error; its findings go to standard output.
lintian --display-info --tag-display-limit 0 "${debs[@]}" 2>/dev/null | tee "$scratch/lintian" ||
  true
if grep -q '^[EW]:' "$scratch/lintian"; then fail "lintian finds errors or warnings"; fi
echo "lintian: no error, no warning"

echo "--- the .rpm: $(basename "$rpm")"
rpm -qpi "$rpm"
query() { rpm -qp --queryformat "%{$1}" "$rpm"; }
[[ $(query NAME) == quarvel ]] || fail "Name is $(query NAME)"
[[ $(query VERSION) == "$version" ]] || fail "Version is $(query VERSION), not $version"
[[ $(query LICENSE) == MIT ]] || fail "License is $(query LICENSE)"
[[ $(query PACKAGER) == "$contact" ]] || fail "Packager is $(query PACKAGER), not $contact"
newest_entry=$(rpm -qp --changelog "$rpm")
newest_entry=${newest_entry%%$'\n'*}
[[ $newest_entry == *" - $version-1" ]] ||
  fail "the newest change log entry is not $version-1: $newest_entry"
for package in "$library_rpm" "$devel_rpm"; do
  rpm -qp --queryformat '%{NAME} %{VERSION}-%{RELEASE}: %{SUMMARY}\n' "$package"
done
requirement=$(rpm -qp --requires "$devel_rpm" | grep "$runtime")
[[ $requirement =~ ^$runtime(\(.*\))?\ =\ $version$ ]] ||
  fail "quarvel-devel does not require $runtime = $version: $(rpm -qp --requires "$devel_rpm")"
grep -q '^/sbin/ldconfig$' <<<"$(rpm -qp --scripts "$library_rpm")" || fail "$runtime runs no ldconfig"
rpmlint -c "$root/tools/rpmlint.toml" "${rpms[@]}" | tee "$scratch/rpmlint" ||
  fail "rpmlint finds errors"
grep -q ' 0 errors, 0 warnings' "$scratch/rpmlint" || fail "rpmlint finds warnings"

echo "--- each .deb and its .rpm hold the same files"
# files_of PACKAGE: path, permissions and SHA-256 of each file, a symbolic link as "link" and
# its target. Each format has its own library directory (Debian's multiarch one, lib64), a
# shared library executable in an .rpm only, and a development package of its own name: these
# are mapped onto the .rpm's, and the CMake package's and quarvel.pc's contents, which name
# the directory, are not compared.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
files_of() {
  local package=$1 unpacked
  unpacked=$scratch/unpacked-$(basename "$package")
  rm -rf "$unpacked" && mkdir "$unpacked"
  if [[ $package == *.deb ]]; then
    dpkg-deb -x "$package" "$unpacked"
  else
    (cd "$unpacked" && rpm2cpio "$package" | cpio -idm --quiet)
  fi
  (cd "$unpacked" && find . ! -type d -printf '%P %#m\n' | while read -r path mode; do
    if [[ -L $path ]]; then
      echo "/$path link $(readlink "$path")"
    else
      echo "/$path $mode $(sha256sum <"$path" | cut -d' ' -f1)"
    fi
  done) | sed -e "s|^/usr/lib/$multiarch/|/usr/lib64/|" \
    -e 's|/doc/libquarvel-dev/|/doc/quarvel-devel/|' \
    -e 's|^\(/usr/lib64/libquarvel\.so\.[0-9.]*\) 0[67][45][45] |\1 lib |' \
    -e 's#^\(/usr/lib64/\(cmake\|pkgconfig\)/[^ ]*\) \([^ ]*\) .*#\1 \3 -#' | sort
}
echo "--- the Python package's .deb: $(basename "$python_deb")"
dpkg-deb --info "$python_deb" | grep -E '^ (Package|Version|Section|Depends|Recommends):'
[[ $(field Package "$python_deb") == python3-quarvel && $(field Section "$python_deb") == python ]] ||
  fail "$(basename "$python_deb") is not package python3-quarvel of section python"
[[ $(field Depends "$python_deb") == "python3 (>= 3."* ]] ||
  fail "python3-quarvel does not depend on the Python it was built for: $(field Depends "$python_deb")"
[[ $(field Depends "$python_deb") != *libquarvel* ]] ||
  fail "python3-quarvel depends on the shared library, which its extension holds"

for pair in "$deb $rpm" "$library_deb $library_rpm" "$dev_deb $devel_rpm" \
  "$python_deb $python_rpm"; do
  read -r one other <<<"$pair"
  files_of "$one" >"$scratch/deb.files"
  files_of "$other" >"$scratch/rpm.files"
  echo "$(basename "$one"), $(basename "$other"):"
  cat "$scratch/deb.files"
  diff "$scratch/deb.files" "$scratch/rpm.files" ||
    fail "$(basename "$one") (<) and $(basename "$other") (>) differ"
done
files_of "$deb" | awk '{print $1}' | diff <(printf '%s\n' /usr/bin/quarvel /usr/bin/quarvel-fix \
  /usr/bin/quarvel-json /usr/share/bash-completion/completions/quarvel \
  /usr/share/bash-completion/completions/quarvel-fix \
  /usr/share/bash-completion/completions/quarvel-json /usr/share/doc/quarvel/changelog.gz \
  /usr/share/doc/quarvel/copyright /usr/share/man/man1/quarvel-fix.1.gz \
  /usr/share/man/man1/quarvel-json.1.gz /usr/share/man/man1/quarvel.1.gz) - ||
  fail "the programs' packages hold other files than the programs, manuals, completions, documents"
files_of "$library_deb" | awk '{print $1}' | diff <(printf '%s\n' \
  "/usr/lib64/libquarvel.so.$abi" "/usr/lib64/libquarvel.so.$abi.$version" \
  "/usr/share/doc/$runtime/changelog.gz" "/usr/share/doc/$runtime/copyright") - ||
  fail "$runtime holds other files than the shared library and its documents"

if [[ $dpkg_too == --dpkg ]]; then
  echo "--- dpkg -i, run, man quarvel, dpkg -r"
  ((EUID == 0)) || fail "--dpkg needs root"
  for name in quarvel "$runtime" libquarvel-dev python3-quarvel; do
    if dpkg-query -W "$name" >/dev/null 2>&1; then
      fail "a $name package is installed already; not replacing it"
    fi
  done
  trap 'dpkg -r python3-quarvel libquarvel-dev "$runtime" quarvel >/dev/null 2>&1 || true
    rm -rf "$scratch"' EXIT
  dpkg -i "${debs[@]}"
  [[ $(command -v quarvel) == /usr/bin/quarvel ]] || fail "quarvel is not /usr/bin/quarvel on PATH"
  check_runs quarvel
  grep -q '"status":0' <<<"$(quarvel-json "$root/examples/still.gif")" ||
    fail "quarvel-json from the system does not scan examples/still.gif"
  "$root/tools/test_library.sh" --installed /usr
  # Slimmed images tell dpkg to leave manuals out; there is then nothing for man to find.
  if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "man quarvel not checked: dpkg on this machine is told not to install manuals"
  else
    page=$(man -w quarvel) || fail "man finds no page for quarvel"
    [[ $page == /usr/share/man/man1/quarvel.1.gz ]] || fail "man quarvel finds $page"
    MANWIDTH=80 man quarvel >"$scratch/man.txt" 2>&1 || true
    grep -q 'print a structural report of a GIF file' "$scratch/man.txt" ||
      fail "man quarvel does not show the page: $(cat "$scratch/man.txt")"
    MANWIDTH=80 man quarvel-json >"$scratch/man.txt" 2>&1 || true
    grep -q 'describe GIF files as JSON Lines' "$scratch/man.txt" ||
      fail "man quarvel-json does not show the page: $(cat "$scratch/man.txt")"
  fi
  # The Python package from the system's own Python, where nothing else names it.
  (cd "$scratch" && env -u PYTHONPATH /usr/bin/python3 -c '
import sys, quarvel
assert quarvel.__file__.startswith("/usr/lib/python3/dist-packages/"), quarvel.__file__
assert quarvel.scan(sys.argv[1])["status"] == 0
' "$root/examples/still.gif") || fail "the system's Python does not scan with python3-quarvel"
  [[ $(quarvel-dask --version) == "quarvel-dask $version" ]] || fail "quarvel-dask does not run"
  dpkg -r python3-quarvel libquarvel-dev "$runtime" quarvel
  for file in /usr/bin/quarvel /usr/bin/quarvel-json /usr/bin/quarvel-fix /usr/bin/quarvel-dask \
    "/usr/lib/$multiarch/libquarvel.so.$abi" /usr/lib/python3/dist-packages/quarvel; do
    [[ ! -e $file ]] || fail "dpkg -r left $file behind"
  done
fi

echo "--- the source archive: $(basename "$source_archive")"
tar -tzf "$source_archive" | grep -v '/$' | sort >"$scratch/source.files"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What git keeps, and what it would keep once added: no build, nothing of git's own.
  git -C "$root" ls-files --cached --others --exclude-standard | sed "s|^|quarvel-$version/|" |
    sort | diff - "$scratch/source.files" ||
    fail "the source archive (>) is not the tree that git keeps (<)"
fi
# Unpacked where no git repository and no ../shared lie above it, built and tested with the
# README's two commands and nothing else.
unpacked=$scratch/unpacked
mkdir "$unpacked"
# Open to other users, as a tree that someone unpacks is (mktemp's is not): as root, a test runs
# the program as an unprivileged user.
chmod go+rx "$scratch"
tar -xzf "$source_archive" -C "$unpacked"
SECONDS=0
(
  cd "$unpacked/quarvel-$version"
  export GIT_CEILING_DIRECTORIES=$unpacked
  unset GIT_DIR GIT_WORK_TREE
  git rev-parse --git-dir >/dev/null 2>&1 && fail "git finds a repository above $unpacked"
  quietly cmake --workflow --preset release
  cmake --workflow --preset test >"$scratch/source-test.log" 2>&1 ||
    fail "the source archive's tests fail: $(tail -40 "$scratch/source-test.log")"
  check_runs "$PWD/build/release/quarvel"
)
grep -E '^(100% tests passed|Total Test time)' "$scratch/source-test.log"
# The corpus lies beside the repository, not in the archive: its test says it did not run
# rather than passing on no file.
grep -Eq 'Corpus\.EveryFileEndsAsItsStatusSays \.+\*+Skipped' "$scratch/source-test.log" ||
  fail "the corpus test did not report itself skipped without ../shared/corpus"
grep -E '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$scratch/source-test.log"
echo "built and tested from the source archive in ${SECONDS}s"

echo "--- the Windows archive: $(basename "$zip")"
top=quarvel-$version-win64
unzip -Z1 "$zip" | sort >"$scratch/zip.files"
printf '%s\n' LICENSE.txt README.md quarvel-json.exe quarvel-json.txt quarvel.exe quarvel.txt |
  sed "s|^|$top/|" | diff - "$scratch/zip.files" ||
  fail "the zip (>) holds other files than the programs, the README, the licence and the manuals"
unzip -q "$zip" -d "$scratch/zip"
cmp -s "$scratch/zip/$top/README.md" README.md || fail "the zip's README.md is not README.md"
cmp -s "$scratch/zip/$top/LICENSE.txt" LICENSE || fail "the zip's LICENSE.txt is not LICENSE"
manual=$scratch/zip/$top/quarvel.txt
grep -q '^EXIT STATUS' "$manual" || fail "the zip's quarvel.txt is no rendered manual"
grep -q "^quarvel $version  " "$manual" ||
  fail "the zip's quarvel.txt does not name version $version"
if LC_ALL=C grep -q '[^[:print:][:space:]]' "$manual"; then
  fail "the zip's quarvel.txt holds more than plain ASCII text"
fi
# The zip's program is the build's, stripped: the same code and constant data.
section() { x86_64-w64-mingw32-objcopy -O binary --only-section="$1" "$2" "$3"; }
for program in mingw/quarvel.exe mingw-json/quarvel-json.exe; do
  for name in .text .rdata; do
    section $name "$scratch/zip/$top/$(basename $program)" "$scratch/zipped$name"
    section $name build/$program "$scratch/built$name"
    cmp -s "$scratch/zipped$name" "$scratch/built$name" ||
      fail "the zip's $(basename $program) has other $name than build/$program"
  done
done
grep -q '^EXIT STATUS' "$scratch/zip/$top/quarvel-json.txt" ||
  fail "the zip's quarvel-json.txt is no rendered manual"
unzip -l "$zip"

echo "--- every package and archive is as it should be"
