#!/bin/sh
# Seeds of the H.264 filter fuzzer: short Annex B streams with delimiters,
# made with ffmpeg's libx264 (one with B-frames and slices, one intra only).
set -e
out="$(dirname "$0")/corpus/video_decoder_h264"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 6 -c:v libx264 -preset veryfast \
  -pix_fmt yuv420p -bf 2 -x264-params aud=1:slices=2:b-adapt=0 -f h264 "$out/bframes"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=48x32:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -g 1 -x264-params aud=1 -f h264 "$out/intra"
