#!/bin/sh
# Seeds of the DV source fuzzer: one flat frame each of DV 25 as raw DIF
# (525 lines) and of DVCPRO 50 in MXF (625 lines, with a timecode).
set -e
out="$(dirname "$0")/corpus/vsrc_dv_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=720x480:rate=30000/1001" -frames:v 1 \
  -c:v dvvideo -pix_fmt yuv411p -f dv "$out/dv25-525.dv"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=720x576:rate=25" -frames:v 1 \
  -c:v dvvideo -pix_fmt yuv422p -timecode 10:00:00:00 -f mxf "$out/dv50.mxf"
