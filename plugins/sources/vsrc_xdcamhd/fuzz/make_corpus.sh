#!/bin/sh
# Seeds of the XDCAM HD source fuzzer: a few flat 1080i MPEG-2 4:2:2 pictures
# in a long GOP with B pictures, in MXF, at the coarsest quantiser.
set -e
out="$(dirname "$0")/corpus/vsrc_xdcamhd_source"
mkdir -p "$out"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=gray:size=1920x1080:rate=25" -frames:v 4 -c:v mpeg2video \
  -pix_fmt yuv422p -qscale:v 31 -g 4 -bf 2 -flags +ildct+ilme -top 1 -timecode 10:00:00:00 -f mxf "$out/gop.mxf"
