#!/bin/sh
# Seeds of fuzz_vrkmxf_parsers: the header of small ffmpeg MXF files, each
# prefixed with the selector byte of the header walk (7).
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -t 0.08 -c:v mpeg2video -threads 2 -pix_fmt yuv422p -g 1 \
  -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -f mxf_d10 "$tmp/d10.mxf"
ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.04 -c:v dnxhd -b:v 120M -pix_fmt yuv422p \
  -flags +ildct -f mxf "$tmp/dnx.mxf"
for f in d10 dnx; do
  { printf '\007'; head -c 12000 "$tmp/$f.mxf"; } > "$here/vrkmxf_parsers/header_$f"
done
# Seeds of fuzz_mxf_reader_base: whole small files.
ffmpeg -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 2 -c:v mpeg2video -g 1 -f mxf "$here/mxf_reader_base/op1a_mpeg2.mxf"
ffmpeg -v error -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 2 -c:v mpeg2video -g 1 -f mxf pipe:1 > "$here/mxf_reader_base/open_header.mxf"
# Seeds of fuzz_imx_readers: the reader-base seeds.
cp "$here/mxf_reader_base/"* "$here/imx_readers/"
# Seeds of fuzz_mxf_file_walk: the reader-base seeds after a selector byte
# (window 4 KiB generic, 1 KiB keyed).
for f in op1a_mpeg2 open_header; do
  { printf '\007'; cat "$here/mxf_reader_base/$f.mxf"; } > "$here/mxf_file_walk/$f.mxf"
  { printf '\205'; cat "$here/mxf_reader_base/$f.mxf"; } > "$here/mxf_file_walk/${f}_keyed.mxf"
done
# The toolkit stand-in's seed of a HeaderByteCount wrapping the walk round.
{ printf '\007'; cat "$here/../../../../platform/mxftk/fuzz/corpus/mxftk_open/wrapping_header_byte_count.mxf"; } \
  > "$here/mxf_file_walk/wrapping_header_byte_count.mxf"
