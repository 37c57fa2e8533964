#!/bin/sh
# Seeds of fuzz_mxftk_open: small ffmpeg long-GOP MPEG-2 files, OP1a and OP-Atom.
set -e
here=$(cd "$(dirname "$0")" && pwd)
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 -c:v mpeg2video -g 3 -bf 1 -f mxf \
  "$here/mxftk_open/op1a.mxf"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 -c:v mpeg2video -g 3 -bf 1 -f mxf_opatom \
  "$here/mxftk_open/opatom.mxf"
