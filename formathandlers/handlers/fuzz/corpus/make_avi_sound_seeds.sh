#!/bin/sh
# Seeds of the AVI handler target with sound of other sample sizes and
# channel counts: two small IMX pictures with 24-bit stereo, eight 16-bit
# channels, and floating-point stereo. usage: make_avi_sound_seeds.sh
set -e
out="$(dirname "$0")/format_avi_handler"
for seed in "s24le 2 mmes_s24_stereo" "s16le 8 mmes_s16_eight_channels" "f32le 2 mmes_f32_stereo"; do
  set -- $seed
  ffmpeg -v error -y -f lavfi -i color=gray:size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.08 \
    -ac "$2" -c:v mpeg2video -pix_fmt yuv422p -g 1 -q:v 31 -vtag MMES -c:a "pcm_$1" "$out/$3.avi"
done
