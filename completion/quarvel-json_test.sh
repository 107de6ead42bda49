#!/usr/bin/env bash
# Sources quarvel-json's completion in a plain bash and checks what it offers in a scratch
# directory.
# shellcheck source=completion/quarvel-json
source "$(dirname "${BASH_SOURCE[0]}")/quarvel-json" || exit 1

# shellcheck source=completion/completion_check.sh
source "$(dirname "${BASH_SOURCE[0]}")/completion_check.sh" || exit 1
completer=_quarvel_json
completion_scratch pictures/ a.gif B.GIF list.txt pictures/d.gif ./-x.gif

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
completion_registered quarvel-json
exit $failed
