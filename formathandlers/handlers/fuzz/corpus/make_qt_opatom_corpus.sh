#!/bin/sh
# Seeds of the QuickTime sample, OP-Atom edit-unit and AVI handler fuzz
# targets. The first four:
# heads of a JPEG image, a ProRes frame, a KLV-wrapped IMX frame and the
# padded tail of a DNxHD edit unit (first byte: the converter picked).
set -e
cd "$(dirname "$0")"
printf '\000\377\330\377\333\000\204' > format_qt_samples/jpeg_head
printf '\001\000\000\000\100icpf\000\224' > format_qt_samples/prores_head
printf '\002\006\016\053\064\001\002\001\001\015\001\003\001\005\001\001\000\203\000\000\004\000\000\001\263\055\002\140\063' > format_qt_samples/imx_klv
printf '\000\003\320\220\000\000\000\000\140\015\300\336\000' > format_opatom_units/dnxhd_tail
# Seed of the AVI handler fuzz target: two tiny frames tagged MMES with a
# mono 16-bit stream.
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=48000 -t 0.08 -c:v rawvideo -pix_fmt gray \
  -vtag MMES -c:a pcm_s16le -ac 1 format_avi_handler/tiny_mmes.avi
