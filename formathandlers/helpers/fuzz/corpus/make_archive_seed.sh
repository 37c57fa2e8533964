#!/bin/sh
# Seed of fuzz_archive_codec_readers: an archive file of two pictures in block
# format 1, blocks of 4 MiB (usage: make_archive_seed.sh
# PATH_TO_NATIVEPATTERN, built under build/default/mxfmeta/native/tools/).
set -e
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
sh "$top/testsupport/fuzz/archive_seed.sh" "$1" 1 "$here/archive_codec_readers/pattern_runs"
