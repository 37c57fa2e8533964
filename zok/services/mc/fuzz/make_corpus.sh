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
