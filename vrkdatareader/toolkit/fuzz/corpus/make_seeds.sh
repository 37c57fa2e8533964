#!/bin/sh
# Seeds of fuzz_trimlock_reader: small ffmpeg long-GOP MPEG-2 files, OP1a with
# two PCM tracks and OP-Atom.
set -e
here=$(cd "$(dirname "$0")" && pwd)
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -f lavfi -i sine=r=48000 -f lavfi -i sine=r=48000:f=900 \
  -frames:v 4 -map 0 -map 1 -map 2 -c:v mpeg2video -g 3 -bf 1 -c:a pcm_s16le -shortest -f mxf \
  "$here/trimlock_reader/op1a.mxf"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 -c:v mpeg2video -g 3 -bf 1 -f mxf_opatom \
  "$here/trimlock_reader/opatom.mxf"
