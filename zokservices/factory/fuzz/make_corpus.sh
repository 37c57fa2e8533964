#!/bin/sh
# Seeds of the AAC analyser fuzzer: a few ADTS frames of ffmpeg's AAC and one
# raw unit.
set -e
out="$(dirname "$0")/corpus/aac_analyser"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000" -t 0.1 -ac 2 -c:a aac -b:a 96k -f adts "$out/stereo48"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=44100" -t 0.1 -c:a aac -b:a 64k -f adts "$out/mono44"
tail -c +8 "$out/mono44" | head -c 200 > "$out/raw"
