#!/bin/sh
# Seeds of the MPEG-4 proxy source fuzzer: a few small pictures of MPEG-4
# visual in MP4, P2 style (no B pictures), CIF and a quarter of it.
set -e
out="$(dirname "$0")/corpus/vsrc_mp4_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=blue:size=352x288:rate=25" -frames:v 4 -c:v mpeg4 -bf 0 -g 2 -q:v 31 \
  -brand mp42 -f mp4 "$out/cif.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=176x144:rate=25" -frames:v 3 -c:v mpeg4 -bf 0 -g 2 -q:v 31 \
  -f mp4 "$out/qcif.mp4"
