#!/bin/sh
# Seeds of the prores_decode fuzz target: small ProRes frames from ffmpeg's
# coder, progressive and interlaced, each behind the selector byte (whole
# frame and first field, 128 x 64 destination).
set -eu
out="$(cd "$(dirname "$0")" && pwd)/corpus/prores_decode"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
n=0
for args in "-profile:v 0" "-profile:v 3 -flags +ildct -vf setfield=tff" "-profile:v 2 -flags +ildct -vf setfield=bff"; do
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=120x60:rate=25 -frames:v 1 $args -c:v prores_ks \
    -pix_fmt yuv422p10le "$tmp/f.mov"
  ffmpeg -nostdin -v error -y -i "$tmp/f.mov" -c:v copy -f rawvideo "$tmp/f.prores"
  for selector in 14 15; do
    { printf "\\x$selector"; cat "$tmp/f.prores"; } > "$out/seed$n-$selector"
  done
  n=$((n + 1))
done
