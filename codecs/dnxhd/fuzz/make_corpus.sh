#!/usr/bin/env bash
# Makes the seed corpus: the start of an ffmpeg-made 1252 frame (header, row
# table and the first rows) behind a choice byte asking for zero padding.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 -c:v dnxhd -b:v 60M \
  -pix_fmt yuv422p -f rawvideo "$tmp/f.dnxhd"
for choice in 128 131 136; do
  { printf "\\$(printf '%03o' $choice)"; head -c 6000 "$tmp/f.dnxhd"; } > "$here/corpus/dnxhd_decode_sized/seed-$choice"
done
