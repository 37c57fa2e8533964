#!/bin/sh
# Seeds of the Layer II frame fuzzer: a few frames of each mode, made with
# ffmpeg. Byte 0 of each seed is the fuzzer's option byte.
set -e
out="$(dirname "$0")/corpus/m2a_frame"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
make() {
  ffmpeg -nostdin -v error -y -f lavfi -i "$2" -t 0.07 $3 -f mp2 "$tmp/$1.mp2"
  { printf '\001'; cat "$tmp/$1.mp2"; } > "$out/$1"
}
make stereo48 "sine=f=440:r=48000" "-ac 2 -c:a mp2 -b:a 192k"
make mono44 "sine=f=440:r=44100" "-c:a mp2 -b:a 64k"
make joint32 "aevalsrc=0.4*(random(0)-0.5)|0.3*(random(1)-0.5):s=32000" "-c:a libtwolame -b:a 112k -mode joint_stereo -error_protection 1"
