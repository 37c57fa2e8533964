#!/bin/sh
# Seeds of the block-file fuzzer: the writer's images as they are and with a
# few descriptor bytes changed.
set -e
d="$(dirname "$0")/corpus/vrk_block_file"
mkdir -p "$d"
printf '\000\012\000' > "$d/table"
printf '\001\012\000' > "$d/bavd"
printf '\002\200\000' > "$d/table-no-footer"
printf '\001\000\001\000\000\040\000\004\377\377\377\377' > "$d/bavd-first-block-head"
printf '\000\000\001\000\370\077\000\010\377\377\377\377\377\377\377\377' > "$d/table-trailer"
