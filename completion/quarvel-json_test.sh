#!/usr/bin/env bash
# Sources quarvel-json's completion in a plain bash and checks what it offers in a scratch
# directory.
# shellcheck source=completion/quarvel-json
source "$(dirname "${BASH_SOURCE[0]}")/quarvel-json" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir pictures
touch a.gif B.GIF list.txt pictures/d.gif ./-x.gif

failed=0
# check EXPECTED WORD...: the candidates for the last word of "WORD...", sorted, one line.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _quarvel_json
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    echo "quarvel-json ${*:2}: offered [$got], expected [$expected]"
    failed=1
  fi
}

check '--colors' quarvel-json --co
check '--no-progress|--null' quarvel-json --n
check '-r' quarvel-json pictures -r
check '-x.gif|B.GIF|a.gif|pictures' quarvel-json ''
check '-x.gif|B.GIF|a.gif|pictures' quarvel-json -r --summary ''
check 'pictures/d.gif' quarvel-json pictures/
check 'list.txt' quarvel-json --files-from l
check '--files-from=list.txt' quarvel-json --files-from=l
check '' quarvel-json -j ''
check '' quarvel-json --jobs=
check '' quarvel-json -x
check '-x.gif' quarvel-json -- -x
check '--limit' quarvel-json --li
check 'frame_pixels=|frames=' quarvel-json --limit fr
check '--limit=total_pixels=' quarvel-json --limit=to
check 'require=complete|require=opens|require=verified' quarvel-json --limit require=
check 'list.txt' quarvel-json --policy l
check '--policy=list.txt' quarvel-json --policy=l
if ! complete -p quarvel-json >/dev/null; then
  echo "no completion registered for quarvel-json"
  failed=1
fi
exit $failed
