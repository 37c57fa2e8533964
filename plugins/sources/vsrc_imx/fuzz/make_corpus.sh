#!/bin/sh
# Seeds of the whole IMX source fuzzer: one flat D-10 frame (608 lines with
# its VBI, 50 Mbit/s) in D-10 MXF.
set -e
out="$(dirname "$0")/corpus/vsrc_imx_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=720x608:rate=25" -frames:v 1 \
  -c:v mpeg2video -threads 2 -pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 \
  -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 \
  -flags +ildct+ilme -top 1 -f mxf_d10 "$out/d10.mxf"
