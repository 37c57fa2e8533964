#!/bin/sh
# Seed of fuzz_p2_essence_readers: a short OP-Atom sound file as a P2 card
# holds it (P2 video frames are far larger than a seed should be; the video
# reader starts from the same bytes).
set -e
cd "$(dirname "$0")/p2_essence_readers"
ffmpeg -v error -y -f lavfi -i sine=r=48000 -t 0.02 -c:a pcm_s16le -f mxf_opatom audio.mxf
