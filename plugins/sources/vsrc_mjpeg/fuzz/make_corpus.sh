#!/bin/sh
# Seeds of the whole M-JPEG source fuzzer: two small frame-coded pictures in
# QuickTime and in AVI, at the coarsest quantiser.
set -e
out="$(dirname "$0")/corpus/vsrc_mjpeg_source"
mkdir -p "$out"
for f in mov avi; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v 2 \
    -c:v mjpeg -pix_fmt yuvj422p -q:v 31 -timecode 10:00:00:00 "$out/frames.$f"
done
