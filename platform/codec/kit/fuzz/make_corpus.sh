#!/bin/sh
# Seeds of the MP4 audio import fuzzer: short AAC files in MP4 and QuickTime.
set -e
out="$(dirname "$0")/corpus/mp4_audio_import"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000" -t 0.15 -c:a aac -b:a 64k -f mp4 "$out/mono48.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=44100" -t 0.15 -ac 2 -c:a aac -b:a 64k -f mov "$out/stereo44.mov"
