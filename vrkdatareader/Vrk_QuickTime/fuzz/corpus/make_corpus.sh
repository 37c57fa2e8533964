#!/bin/sh
# Remakes the seed movies of the movie-walk fuzzer.
set -e
d="$(dirname "$0")/qt_movie_walk"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -f lavfi -i sine=r=8000 -t 0.3 -c:v mjpeg -c:a pcm_s16le -timecode 01:00:00:00 "$d/mjpeg_tc.mov"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -f lavfi -i sine=r=8000 -t 0.4 -c:v libx264 -g 4 -bf 1 -c:a aac -b:a 16k -movflags frag_keyframe+empty_moov "$d/frag.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -t 0.4 -c:v libx264 -g 4 -bf 1 "$d/avc.mp4"
