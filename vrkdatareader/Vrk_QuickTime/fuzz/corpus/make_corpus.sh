#!/bin/sh
# Remakes the seed movies of the movie-walk fuzzer.
set -e
d="$(dirname "$0")/qt_movie_walk"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -f lavfi -i sine=r=8000 -t 0.3 -c:v mjpeg -c:a pcm_s16le -timecode 01:00:00:00 "$d/mjpeg_tc.mov"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -f lavfi -i sine=r=8000 -t 0.4 -c:v libx264 -g 4 -bf 1 -c:a aac -b:a 16k -movflags frag_keyframe+empty_moov "$d/frag.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -t 0.4 -c:v libx264 -g 4 -bf 1 "$d/avc.mp4"
# The "stsd" seeds are cut from movies like these.
s="$(dirname "$0")/qt_sample_description"
cut_stsd() { python3 -c "import struct,sys;b=open(sys.argv[1],'rb').read();i=b.find(b'stsd');n=struct.unpack('>I',b[i-4:i])[0];open(sys.argv[2],'wb').write(b[i-4:i-4+n])" "$1" "$2"; }
cut_stsd "$d/avc.mp4" "$s/avc1.bin"
t="$(mktemp -d)"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -t 0.2 -c:v mpeg4 -brand mp42 "$t/m4v.mp4"
cut_stsd "$t/m4v.mp4" "$s/mp4v.bin"
rm -rf "$t"
# Seeds of the typed readers: H.264 (as above), MPEG-4 visual as in P2
# proxies, and intra MPEG-2 (real IMX movies are 720x608 at a constant rate,
# far larger; the IMX reader takes any video track).
r="$(dirname "$0")/qt_typed_readers"
cp "$d/avc.mp4" "$r/avc.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -t 0.2 -c:v mpeg4 -brand mp42 "$r/mp4v.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -t 0.12 -c:v mpeg2video -g 1 -pix_fmt yuv422p "$r/mpeg2.mov"
# Field-coded H.264, one field a sample: no encoder here writes it. paff.mp4
# holds four 32x32 frames written by h264test::FieldCodedStream (the
# vsrc_h264 tests' writer, GOP 2) and remuxed with
# "ffmpeg -r 50 -i paff.h264 -c copy paff.mp4".
# A 64-bit atom size taking the walk round past the end of the offsets to the
# first atom again.
printf '\000\000\000\020free\000\000\000\000\000\000\000\000\000\000\000\001free\377\377\377\377\377\377\377\360' \
  > "$d/wrapping_atom_size.mov"
