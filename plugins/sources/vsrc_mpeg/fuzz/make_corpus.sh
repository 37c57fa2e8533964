#!/bin/sh
# Seeds of the whole MPEG source fuzzer: a few small pictures in a long GOP
# with B pictures as an elementary, a program and a transport stream.
set -e
out="$(dirname "$0")/corpus/vsrc_mpeg_source"
mkdir -p "$out"
src="-f lavfi -i testsrc=size=64x48:rate=25:duration=0.4"
ffmpeg -nostdin -v error -y $src -c:v mpeg2video -g 6 -bf 2 -f mpeg2video "$out/es.m2v"
ffmpeg -nostdin -v error -y $src -c:v mpeg2video -g 6 -bf 2 -timecode 10:00:00:00 -f vob "$out/ps.mpg"
ffmpeg -nostdin -v error -y $src -c:v mpeg2video -g 6 -bf 2 -f mpegts "$out/ts.ts"
