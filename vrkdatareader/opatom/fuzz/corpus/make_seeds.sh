#!/bin/sh
# Seeds of fuzz_opatom_readers: small ffmpeg OP-Atom files, each prefixed with
# the selector byte (1 video, 0 audio).
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 1 -c:v dnxhd -b:v 36M -pix_fmt yuv422p \
  -f mxf_opatom "$tmp/v.mxf"
ffmpeg -v error -y -f lavfi -i sine=r=48000 -t 0.04 -c:a pcm_s24le -f mxf_opatom "$tmp/a.mxf"
{ printf '\001'; cat "$tmp/v.mxf"; } > "$here/opatom_readers/video"
{ printf '\000'; cat "$tmp/a.mxf"; } > "$here/opatom_readers/audio"
# The toolkit stand-in's seed of a HeaderByteCount wrapping the walk round.
{ printf '\001'; cat "$here/../../../../platform/mxftk/fuzz/corpus/mxftk_open/wrapping_header_byte_count.mxf"; } \
  > "$here/opatom_readers/wrapping_header_byte_count"
