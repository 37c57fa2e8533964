#!/bin/sh
# Remakes the seeds of the proxy readers' fuzzer: a tiny XDCAM EX-like MP4 and a P2 proxy with AAC.
set -e
d="$(dirname "$0")/proxy_readers"
mkdir -p "$d"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 0.3 -c:v mpeg2video -g 4 -bf 1 -brand mp42 -f mp4 "$d/xdcamex.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v mpeg4 -c:a aac -b:a 32k \
  -brand mp42 "$d/p2proxy.mp4"
# An OP-Atom MXF: its essence items are what the MXF MPEG audio reader walks.
ffmpeg -v error -y -f lavfi -i sine=r=48000 -t 0.05 -ac 1 -c:a pcm_s16le -f mxf_opatom "$d/atom.mxf"
# An OP1a MXF with long-GOP pictures and PCM: the index-driven readers.
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=48000 -t 0.3 -c:v mpeg2video -g 4 -bf 2 \
  -c:a pcm_s16le -f mxf "$d/op1a.mxf"
# An IMX proxy of two edit units (run-compressed): the IMX proxy readers.
python3 "$(dirname "$0")/make_imx_proxy_seed.py" "$d/imxproxy.run"
