#!/usr/bin/env bash
# Makes the seed corpus of redecode_frames with Debian's ffmpeg: small frames
# of a few essences, each behind the four bytes that pick the decoder.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/redecode_frames"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
src="-f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 1"
seed() {  # name, four header bytes (octal escapes), coded file
  { printf "$2"; cat "$3"; } >"$out/$1"
}
ffmpeg -nostdin -v error -y $src -pix_fmt yuvj422p -q:v 8 -huffman default "$tmp/f.jpg"
seed mjpeg '\000\000\100\000' "$tmp/f.jpg"
ffmpeg -nostdin -v error -y $src -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 2M -f mpeg2video "$tmp/i.m2v"
seed imx '\003\000\023\000' "$tmp/i.m2v"
seed xdcam '\021\000\000\000' "$tmp/i.m2v"
ffmpeg -nostdin -v error -y $src -c:v prores_ks -profile:v 0 -f mov "$tmp/p.mov"
ffmpeg -nostdin -v error -y -i "$tmp/p.mov" -c:v copy -f rawvideo "$tmp/p.prores"
seed prores '\005\000\200\000' "$tmp/p.prores"
