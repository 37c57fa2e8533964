#!/bin/sh
# Writes the seed corpora of the ADTS and H.264 fuzzers (run from this folder).
set -e
mkdir -p corpus/adts corpus/h264
q="-hide_banner -loglevel error -nostdin -y"
ffmpeg $q -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.1 -ac 2 -c:a aac -b:a 32k -f adts corpus/adts/stereo48
ffmpeg $q -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.1 -ac 1 -c:a aac -b:a 24k -f adts corpus/adts/mono44
src="-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast"
ffmpeg $q $src -x264-params force-cfr=1:aud=1 -f h264 corpus/h264/progressive
ffmpeg $q $src -x264-params force-cfr=1:aud=1:pic-struct=1:nal-hrd=cbr:bitrate=300:vbv-maxrate=300:vbv-bufsize=300 \
    -f h264 corpus/h264/hrd-pictiming
ffmpeg $q $src -flags +ilme+ildct -x264-params force-cfr=1:aud=1:tff=1 -f h264 corpus/h264/interlaced
