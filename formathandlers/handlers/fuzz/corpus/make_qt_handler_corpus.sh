#!/bin/sh
# Seeds of the QuickTime handler fuzz target, a few KB each: M-JPEG with
# 16-bit sound and a caption track, one black 720p ProRes frame (the sizes
# the handler takes) with 24-bit sound, and a
# fragmented M-JPEG movie (tiny pictures, 8 kHz sound).
set -e
cd "$(dirname "$0")/format_qt_handler"
t="$(mktemp -d)"
printf 'Scenario_V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 942f 942f\n\n' > "$t/cc.scc"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=rate=25:size=32x32 -f lavfi -i sine=r=8000 -i "$t/cc.scc" -t 0.12 \
  -map 0:v -map 1:a -map 2 -c:v mjpeg -q:v 31 -c:a pcm_s16be -c:s copy mjpeg_cc.mov
ffmpeg -nostdin -v error -y -f lavfi -i color=black:rate=25:size=1280x720 -f lavfi -i sine=r=8000 -t 0.04 \
  -c:v prores_ks -profile:v 1 -c:a pcm_s24be prores_s24.mov
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=rate=25:size=32x32 -f lavfi -i sine=r=8000 -t 0.12 \
  -c:v mjpeg -q:v 31 -c:a pcm_s16le -movflags frag_keyframe+empty_moov frag.mov
rm -rf "$t"
