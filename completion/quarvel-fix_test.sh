#!/usr/bin/env bash
# Sources quarvel-fix's completion in a plain bash and checks what it offers in a scratch
# directory.
# shellcheck source=completion/quarvel-fix
source "$(dirname "${BASH_SOURCE[0]}")/quarvel-fix" || exit 1

# shellcheck source=completion/completion_check.sh
source "$(dirname "${BASH_SOURCE[0]}")/completion_check.sh" || exit 1
completer=_quarvel_fix
completion_scratch pictures/ a.gif B.GIF notes.txt pictures/d.gif ./-x.gif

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
completion_registered quarvel-fix
exit $failed
