#!/bin/sh
# Seeds of scripted_navigators: flat frames as each navigator's reader hands
# them out (raw DIF frames of DV 25, a VC-3 frame of compression ID 1253 with
# a cut copy after it, a D-10 picture), each with a script of calls: the
# first frame, on, back, a seek, a fetch, the last.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/scripted_navigators"
mkdir -p "$out"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
ff="ffmpeg -nostdin -v error -y"
$ff -f lavfi -i "color=c=gray:size=720x576:rate=25" -frames:v 2 -c:v dvvideo -pix_fmt yuv420p -f dv "$tmp/dv"
$ff -f lavfi -i "color=c=gray:size=1920x1080:rate=25" -frames:v 1 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f rawvideo "$tmp/vc3"
$ff -f lavfi -i "color=c=gray:size=720x608:rate=25" -frames:v 1 -c:v mpeg2video -threads 2 -pix_fmt yuv422p -g 1 \
  -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 \
  -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -top 1 -f mpeg2video "$tmp/d10"
# Each seed: choices, DV kind, the count of calls (9), the calls: First Next Next Prev Goto(2) Next At(0) Last Prev
calls() { printf "$1"; printf '\004\000\000\001\016\000\003\005\001'; }
split -b 144000 "$tmp/dv" "$tmp/dv-"
{ calls '\000\000\011'; printf -- '--unit--'; cat "$tmp/dv-aa"; printf -- '--unit--'; cat "$tmp/dv-ab"; } >"$out/dv25-ahead"
{ calls '\001\000\011'; cat "$tmp/vc3"; printf -- '--unit--'; head -c 1000 "$tmp/vc3"; } >"$out/vc3-and-cut"
{ calls '\002\000\011'; cat "$tmp/d10"; } >"$out/d10"
