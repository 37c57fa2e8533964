#!/bin/sh
# Seeds of the DNxHD source fuzzer, one flat frame each in MXF: 1080p of the
# smallest compression ID (1253, which the engine refuses), 720p50 of ID 1252
# and 1080i of ID 1242 (field pictures).
set -e
out="$(dirname "$0")/corpus/vsrc_dnxhd_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=1920x1080:rate=25" -frames:v 1 \
  -c:v dnxhd -b:v 36M -pix_fmt yuv422p -timecode 10:00:00:00 -f mxf "$out/p1253.mxf"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=1280x720:rate=50" -frames:v 1 \
  -c:v dnxhd -b:v 60M -pix_fmt yuv422p -timecode 10:00:00:00 -f mxf "$out/p1252.mxf"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=1920x1080:rate=25" -frames:v 1 \
  -vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -timecode 10:00:00:00 -f mxf "$out/i1242.mxf"
