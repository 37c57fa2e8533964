#!/bin/sh
# Seeds of fuzz_mxftk_open: small ffmpeg long-GOP MPEG-2 files, OP1a and OP-Atom.
set -e
here=$(cd "$(dirname "$0")" && pwd)
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 -c:v mpeg2video -g 3 -bf 1 -f mxf \
  "$here/mxftk_open/op1a.mxf"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 -c:v mpeg2video -g 3 -bf 1 -f mxf_opatom \
  "$here/mxftk_open/opatom.mxf"
# A header partition pack alone whose HeaderByteCount (2^64 - 105) takes the
# walk round past the end of the offsets to the pack itself.
printf '\006\016\053\064\002\005\001\001\015\001\002\001\001\002\004\000\130\000\001\000\003\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\377\377\377\377\377\377\377\227\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\006\016\053\064\004\001\001\001\015\001\002\001\001\001\011\000\000\000\000\000\000\000\000\020' > "$here/mxftk_open/wrapping_header_byte_count.mxf"
