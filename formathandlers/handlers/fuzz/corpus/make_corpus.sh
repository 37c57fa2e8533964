#!/bin/sh
# Seed of the MXF handler fuzz target: a two-frame D-10 file (AES3 sound)
# made by ffmpeg, its pictures cut to their first 4,000 bytes; the target
# reads it as every MXF file type.
set -e
cd "$(dirname "$0")/format_mxf_handler"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.04 \
  -c:v mpeg2video -threads 2 -pix_fmt yuv422p -g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 \
  -rc_init_occupancy 1200000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 \
  -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10 d10_30.mxf
python3 ../cut_d10_pictures.py d10_30.mxf d10_30.mxf
# Seed of the raw handlers target: one DVCPRO 50 DIF frame with sound.
cd ../format_raw_handlers
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.04 \
  -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 -f dv dvcpro50.dif
# Seed of the toolkit handler's target: two frames of XDCAM HD 422 with a
# 24-bit track.
cd ../format_toolkit_handler
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -t 0.08 \
  -map 0 -map 1 -c:v mpeg2video -threads 2 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 \
  -bf 2 -flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf xdcam_hd422.mxf
