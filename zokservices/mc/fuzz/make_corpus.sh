#!/bin/sh
# Seeds of the AAC decoder filter fuzzer: a few frames of ffmpeg's AAC, as one
# ADTS frames and as raw units. Byte 0 of each seed is the fuzzer's option byte.
set -e
out="$(dirname "$0")/corpus/aac_decoder_filter"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
make() {
  ffmpeg -nostdin -v error -y -f lavfi -i "$2" -t 0.1 -c:a aac -b:a 128k -f adts "$tmp/$1.aac"
  python3 - "$tmp/$1.aac" "$out/$1" "$3" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
option = int(sys.argv[3])
frames, pos = [], 0
while pos + 7 <= len(data):
    n = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
    if n < 7: break
    frames.append(data[pos:pos + n]); pos += n
with open(sys.argv[2] + '-adts', 'wb') as f:
    f.write(bytes([option]))
    for fr in frames: f.write(struct.pack('>H', len(fr)) + fr)
with open(sys.argv[2] + '-raw', 'wb') as f:
    f.write(bytes([option]))
    for fr in frames: f.write(struct.pack('>H', len(fr) - 7) + fr[7:])
PY
}
make stereo48 "sine=f=440:r=48000,aformat=channel_layouts=stereo" 2
make mono44 "sine=f=440:r=44100" 1
make surround44 "aevalsrc=sin(440*t)|sin(550*t)|sin(660*t)|sin(110*t)|sin(880*t)|sin(990*t):s=44100:c=5.1" 11

# Seeds of the MP4 AAC source fuzzer: 48 kHz AAC in MP4, with a small picture
# track (its rate sizes the reads), alone, and as two audio tracks.
src="$(dirname "$0")/corpus/mp4_aac_source"
mkdir -p "$src"
ffmpeg -nostdin -v error -y -f lavfi -i color=size=16x16:rate=25:d=0.12 -f lavfi -i "sine=f=440:r=48000:d=0.12" \
  -map 0 -map 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -ac 2 -c:a aac -b:a 64k "$src/stereo-with-picture.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000:d=0.1" -c:a aac -b:a 32k "$src/mono.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000:d=0.1" -f lavfi -i "sine=f=660:r=48000:d=0.1" \
  -map 0 -map 1 -c:a aac -b:a 32k "$src/two-tracks.mp4"
# One picture of 22,370 s: its read of 4,295,040,000 bytes wrapped to 72,704 in 32 bits.
ffmpeg -nostdin -v error -y -f lavfi -i color=size=16x16:rate=25:d=0.04 -f lavfi -i "sine=f=440:r=48000:d=0.1" \
  -map 0 -map 1 -r 1/22370 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -ac 2 -c:a aac -b:a 32k "$src/picture-of-22370s.mp4"
