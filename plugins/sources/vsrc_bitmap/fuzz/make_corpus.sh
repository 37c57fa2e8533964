#!/usr/bin/env bash
# Seeds of the still_loaders fuzz target: a 16 x 8 picture in each format,
# prefixed by the byte that picks its decoder (0 BMP, 1 JPEG, 2 TIFF, 3 TGA, 4 PNG).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/still_loaders"
mkdir -p "$out"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
src=(-v error -y -f lavfi -i "testsrc=size=16x8" -frames:v 1 -update 1)
ffmpeg "${src[@]}" -pix_fmt bgr24 -c:v bmp "$tmp/a.bmp"
ffmpeg "${src[@]}" -pix_fmt yuvj420p -f mjpeg "$tmp/a.jpg"
ffmpeg "${src[@]}" -pix_fmt rgb24 -c:v tiff "$tmp/a.tif"
ffmpeg "${src[@]}" -pix_fmt bgra -c:v targa "$tmp/a.tga"
ffmpeg "${src[@]}" -pix_fmt rgba -c:v png "$tmp/a.png"
i=0
for f in a.bmp a.jpg a.tif a.tga a.png; do
  { printf "\\x0$i"; cat "$tmp/$f"; } >"$out/seed-$i"
  i=$((i + 1))
done

# Seeds of movie_samples: the first samples of Animation movies (32 and 24
# bits) and of a TGA movie, as ffmpeg writes them.
out="$(cd "$(dirname "$0")" && pwd)/corpus/movie_samples"
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x8" -frames:v 1 -c:v qtrle -pix_fmt argb -f rawvideo "$tmp/argb"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x8" -frames:v 1 -c:v qtrle -pix_fmt rgb24 -f rawvideo "$tmp/rgb"
ffmpeg "${src[@]}" -pix_fmt bgr24 -c:v targa "$tmp/b.tga"
{ printf '\x00'; cat "$tmp/argb"; } >"$out/seed-argb"
{ printf '\x01'; cat "$tmp/rgb"; } >"$out/seed-rgb"
{ printf '\x02'; cat "$tmp/b.tga"; } >"$out/seed-tga"

# Seeds of vsrc_bitmap_source: the byte that picks how the file is opened
# (0 a still by its signature, 1 TGA, 2 movie, 3 raw 16 x 8 YUV, 4 a sequence;
# 8 adds the key), then a file of that kind.
out="$(cd "$(dirname "$0")" && pwd)/corpus/vsrc_bitmap_source"
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x8:rate=25" -frames:v 2 -c:v qtrle -pix_fmt argb "$tmp/m.mov"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x8" -frames:v 1 -pix_fmt uyvy422 -f rawvideo "$tmp/a.yuv8"
{ printf '\x00'; cat "$tmp/a.bmp"; } >"$out/bmp"
{ printf '\x00'; cat "$tmp/a.jpg"; } >"$out/jpeg"
{ printf '\x08'; cat "$tmp/a.tif"; } >"$out/tiff-key"
{ printf '\x01'; cat "$tmp/a.tga"; } >"$out/tga"
{ printf '\x02'; cat "$tmp/m.mov"; } >"$out/movie"
{ printf '\x03'; cat "$tmp/a.yuv8"; } >"$out/raw"
{ printf '\x04'; cat "$tmp/a.png"; } >"$out/sequence-png"
