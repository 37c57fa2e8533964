#!/bin/sh
# Seeds of the whole H.264 source fuzzer: a few small 4:2:0 pictures with B
# frames as an elementary stream (the stream navigator) and in MP4 (the
# fallback navigator over the container readers).
set -e
out="$(dirname "$0")/corpus/vsrc_h264_source"
mkdir -p "$out"
for f in h264 mp4; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=64x48:rate=25:duration=0.4" -pix_fmt yuv420p -c:v libx264 \
    -preset ultrafast -bf 2 -x264-params keyint=4:min-keyint=4:scenecut=0 "$out/clip.$f"
done
