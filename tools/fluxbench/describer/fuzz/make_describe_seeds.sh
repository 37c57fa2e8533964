#!/bin/sh
# Seeds of the describer's fuzz target: an extension byte, then a small file.
# Writes them into corpus/describe_fuzz/ beside this script; needs ffmpeg.
set -e
cd "$(dirname "$0")/corpus/describe_fuzz"
t=$(mktemp -d)
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=16x16 -frames:v 1 "$t/a.png"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=16x16 -frames:v 1 -pix_fmt bgra "$t/a.tga"
ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000 -t 0.02 -c:a pcm_s16le "$t/a.wav"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -frames:v 2 -c:v mjpeg "$t/a.mov"
# Index bytes of the target's extension table: .mov 1, .wav 2, .png 3, .tga 4.
{ printf '\003'; cat "$t/a.png"; } > png
{ printf '\004'; cat "$t/a.tga"; } > tga
{ printf '\002'; cat "$t/a.wav"; } > wav
{ printf '\001'; cat "$t/a.mov"; } > mov
rm -rf "$t"
