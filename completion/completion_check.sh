# shellcheck shell=bash disable=SC2034  # failed: the sourcing test exits with it
# What the completion tests share, sourced by each after the completion it checks.
#
# completion_scratch NAME...: makes a scratch directory, removed on exit, and works in it;
# each NAME is made there, as a directory where it ends in "/", else as an empty file.
completion_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cd "$scratch" || exit 1
  local name
  for name in "$@"; do
    if [[ $name == */ ]]; then
      mkdir -- "$name" || exit 1
    else
      touch -- "$name" || exit 1
    fi
  done
}

failed=0
# check EXPECTED WORD...: the candidates that $completer (the completion function) offers
# for the last word of "WORD...", sorted, one line.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  # shellcheck disable=SC2154  # set by the sourcing test
  "$completer"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    echo "$1 ${*:2}: offered [$got], expected [$expected]"
    failed=1
  fi
}

# completion_registered PROGRAM: whether the completion is bound to PROGRAM.
completion_registered() {
  if ! complete -p "$1" >/dev/null; then
    echo "no completion registered for $1"
    failed=1
  fi
}
