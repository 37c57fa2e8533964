#!/bin/sh
# Remakes the seeds of the raw frame readers' fuzzer: one PAL DV frame with audio.
set -e
d="$(dirname "$0")/dif_readers"
mkdir -p "$d"
ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.04 -pix_fmt yuv420p \
  -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv "$d/pal.dv"
