#!/usr/bin/env bash
# Seeds of mpeg4_units: short MPEG-4 visual streams of ffmpeg, prefixed by the
# unit-length byte.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/mpeg4_units"
mkdir -p "$out"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -frames:v 3 -c:v mpeg4 -g 2 -f m4v "$tmp/a.m4v"
ffmpeg -v error -y -f lavfi -i testsrc=size=48x16:rate=25 -frames:v 3 -c:v mpeg4 -bf 1 -f m4v "$tmp/b.m4v"
{ printf '\x10'; cat "$tmp/a.m4v"; } >"$out/seed-a"
{ printf '\xff'; cat "$tmp/b.m4v"; } >"$out/seed-b"
