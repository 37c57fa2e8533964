#!/bin/sh
# Seeds of the P2 source fuzzer: one DV frame of each system (a DV frame has
# its fixed size: 144,000 and 120,000 bytes).
set -e
out="$(dirname "$0")/corpus/vsrc_p2_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=red:size=720x576:rate=25" -frames:v 1 -pix_fmt yuv420p -c:v dvvideo \
  -f dv "$out/pal.dv"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=red:size=720x480:rate=30000/1001" -frames:v 1 -pix_fmt yuv411p \
  -c:v dvvideo -f dv "$out/ntsc.dv"
