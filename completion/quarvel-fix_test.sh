#!/usr/bin/env bash
# Sources quarvel-fix's completion in a plain bash and checks what it offers in a scratch
# directory.
# shellcheck source=completion/quarvel-fix
source "$(dirname "${BASH_SOURCE[0]}")/quarvel-fix" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir pictures
touch a.gif B.GIF notes.txt pictures/d.gif ./-x.gif

failed=0
# check EXPECTED WORD...: the candidates for the last word of "WORD...", sorted, one line.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _quarvel_fix
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    echo "quarvel-fix ${*:2}: offered [$got], expected [$expected]"
    failed=1
  fi
}

check '--drop-broken|--drop-stray|--drop-trailing|--dry-run' quarvel-fix --dr
check '--in-place' quarvel-fix a.gif --in
check '-x.gif|B.GIF|a.gif|pictures' quarvel-fix ''
check '-x.gif|B.GIF|a.gif|pictures' quarvel-fix --trailer ''
check 'pictures/d.gif' quarvel-fix pictures/
check 'notes.txt' quarvel-fix a.gif -o n
check '--output=notes.txt' quarvel-fix a.gif --output=n
check 'all-metadata' quarvel-fix --strip a
check 'icc' quarvel-fix --strip i
check '--strip=comments' quarvel-fix --strip=c
check 'forever' quarvel-fix --loop f
check '--loop=none' quarvel-fix --loop=n
check '' quarvel-fix --delay ''
check '' quarvel-fix --frames=
check '-x.gif' quarvel-fix -- -x
if ! complete -p quarvel-fix >/dev/null; then
  echo "no completion registered for quarvel-fix"
  failed=1
fi
exit $failed
