#!/usr/bin/env bash
# Sources the completion in a plain bash and checks what it offers in a scratch directory.
# shellcheck source=completion/quarvel
source "$(dirname "${BASH_SOURCE[0]}")/quarvel" || exit 1

# shellcheck source=completion/completion_check.sh
source "$(dirname "${BASH_SOURCE[0]}")/completion_check.sh" || exit 1
completer=_quarvel
completion_scratch pictures/ 'old shots/' a.gif B.GIF c.Gif notes.txt 'with space.gif' \
  pictures/d.gif pictures/e.png

check '-d|-h|-p' quarvel -
check '-p' quarvel -p
check 'B.GIF|a.gif|c.Gif|old shots|pictures|with space.gif' quarvel ''
check 'a.gif' quarvel a
check 'B.GIF|a.gif|c.Gif|old shots|pictures|with space.gif' quarvel -d ''
check 'pictures/d.gif' quarvel -d pictures/
check 'with space.gif' quarvel a.gif w
check '' quarvel -d a.gif ''
check '' quarvel notes
completion_registered quarvel
exit $failed
