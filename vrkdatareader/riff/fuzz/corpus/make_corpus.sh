#!/bin/sh
# Remakes the seeds of the WAV fuzzer.
set -e
d="$(dirname "$0")/wave_reader"
ffmpeg -v error -y -f lavfi -i sine=r=8000 -t 0.05 -c:a pcm_s16le -write_bext 1 -metadata description="data" "$d/bext.wav"
ffmpeg -v error -y -f lavfi -i sine=r=8000 -t 0.05 -c:a pcm_s24le -rf64 always "$d/rf64.wav"
