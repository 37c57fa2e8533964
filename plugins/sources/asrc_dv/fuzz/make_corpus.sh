#!/bin/sh
# Seeds of the audio source fuzzer: short 48 kHz PCM as WAV (16-bit stereo,
# 24-bit mono) and as QuickTime with a picture track and two mono tracks.
set -e
out="$(dirname "$0")/corpus/asrc_dv_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000:d=0.03" -ac 2 -c:a pcm_s16le "$out/stereo16.wav"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000:d=0.04" -c:a pcm_s24le "$out/mono24.wav"
ffmpeg -nostdin -v error -y -f lavfi -i "color=size=16x16:rate=25:d=0.04" -f lavfi -i "sine=f=440:r=48000:d=0.04" \
  -f lavfi -i "sine=f=660:r=48000:d=0.04" -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a pcm_s24le "$out/monos.mov"
