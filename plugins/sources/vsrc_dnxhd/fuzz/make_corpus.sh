#!/bin/sh
# Seeds of the DNxHD source fuzzer: one flat 1080p frame of the smallest
# compression ID (1253) in MXF.
set -e
out="$(dirname "$0")/corpus/vsrc_dnxhd_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=1920x1080:rate=25" -frames:v 1 \
  -c:v dnxhd -b:v 36M -pix_fmt yuv422p -timecode 10:00:00:00 -f mxf "$out/p1253.mxf"
