#!/usr/bin/env bash
# Sources the completion in a plain bash and checks what it offers in a scratch directory.
# shellcheck source=completion/quarvel
source "$(dirname "${BASH_SOURCE[0]}")/quarvel" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir pictures 'old shots'
touch a.gif B.GIF c.Gif notes.txt 'with space.gif' pictures/d.gif pictures/e.png

failed=0
# check EXPECTED WORD...: the candidates for the last word of "WORD...", sorted, one line.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _quarvel
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    echo "quarvel ${*:2}: offered [$got], expected [$expected]"
    failed=1
  fi
}

check '-d|-h|-p' quarvel -
check '-p' quarvel -p
check 'B.GIF|a.gif|c.Gif|old shots|pictures|with space.gif' quarvel ''
check 'a.gif' quarvel a
check 'B.GIF|a.gif|c.Gif|old shots|pictures|with space.gif' quarvel -d ''
check 'pictures/d.gif' quarvel -d pictures/
check 'with space.gif' quarvel a.gif w
check '' quarvel -d a.gif ''
check '' quarvel notes
complete -p quarvel >/dev/null || { echo "no completion registered for quarvel"; failed=1; }
exit $failed
