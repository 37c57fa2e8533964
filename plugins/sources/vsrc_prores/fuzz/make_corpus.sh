#!/bin/sh
# Seeds of the ProRes source fuzzer: two flat frames each of progressive 720p
# and of interlaced 576i (field pictures; a small picture, so that a seed
# decodes within a fraction of the time-out on a busy machine) ProRes in
# QuickTime, at the lowest profile.
set -e
out="$(dirname "$0")/corpus/vsrc_prores_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=1280x720:rate=50" -frames:v 2 \
  -c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le -timecode 10:00:00:00 "$out/p720.mov"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=720x576:rate=25" -frames:v 2 \
  -vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le "$out/i576.mov"
