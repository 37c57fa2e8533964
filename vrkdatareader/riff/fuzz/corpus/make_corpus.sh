#!/bin/sh
# Remakes the seeds of the WAV fuzzer.
set -e
d="$(dirname "$0")/wave_reader"
ffmpeg -v error -y -f lavfi -i sine=r=8000 -t 0.05 -c:a pcm_s16le -write_bext 1 -metadata description="data" "$d/bext.wav"
ffmpeg -v error -y -f lavfi -i sine=r=8000 -t 0.05 -c:a pcm_s24le -rf64 always "$d/rf64.wav"
# AVI seeds (the reader wants at least 64 KiB).
a="$(dirname "$0")/avi_reader"
mkdir -p "$a"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=8000 -t 1.5 -c:v mjpeg -c:a pcm_s16le "$a/mjpeg_pcm.avi"
