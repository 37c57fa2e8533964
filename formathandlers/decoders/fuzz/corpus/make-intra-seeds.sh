#!/bin/sh
# Makes the small seed inputs of the intra-frame decoder fuzzers with ffmpeg.
# Run from this folder: sh make-intra-seeds.sh
set -e
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }
mkdir -p ProResFrameFuzz ProResDecoderFuzz MJPEGDecoderFuzz MJPEGStreamFuzz DNxHDDecoderFuzz DVCProDecoderFuzz
ff -f lavfi -i testsrc2=size=64x32 -frames:v 1 -c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le "$t/p.mov"
ff -i "$t/p.mov" -c:v copy -f rawvideo "$t/p.prores"
ff -f lavfi -i testsrc2=size=64x32 -frames:v 1 -vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 0 \
   -pix_fmt yuv422p10le "$t/i.mov"
ff -i "$t/i.mov" -c:v copy -f rawvideo "$t/i.prores"
# Selector byte, then the frame (standard, then bare).
{ printf '\000'; cat "$t/p.prores"; } > ProResDecoderFuzz/standard
{ printf '\001'; tail -c +9 "$t/i.prores"; } > ProResDecoderFuzz/bare-interlaced
{ printf '\000\100'; tail -c +9 "$t/i.prores"; } > ProResFrameFuzz/bare-interlaced
ff -f lavfi -i testsrc2=size=64x32 -frames:v 1 -pix_fmt yuvj422p -huffman default "$t/f.jpg"
{ printf '\000'; cat "$t/f.jpg"; } > MJPEGDecoderFuzz/frame
{ printf '\001'; cat "$t/f.jpg"; } > MJPEGDecoderFuzz/single-field
cp "$t/f.jpg" MJPEGStreamFuzz/frame
# DNxHD and DV frames are large: their seeds are the frame starts (headers).
ff -f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 1 -c:v dnxhd -b:v 60M -pix_fmt yuv422p -f rawvideo "$t/d.dnxhd"
{ printf '\000'; head -c 640 "$t/d.dnxhd"; } > DNxHDDecoderFuzz/header-1252
ff -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1 -c:v dvvideo -pix_fmt yuv422p -f dv "$t/d.dv"
head -c 6000 "$t/d.dv" > DVCProDecoderFuzz/dv50-start
