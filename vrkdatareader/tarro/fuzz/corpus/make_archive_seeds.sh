#!/bin/sh
# Seeds of fuzz_tarro_archive_file: archive files of two pictures in block
# formats 1 and 2 (usage: make_archive_seeds.sh PATH_TO_NATIVEPATTERN, built
# under build/*/mxfmeta/native/tools/).
set -e
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
for format in 1 2; do
  sh "$top/testsupport/fuzz/archive_seed.sh" "$1" "$format" "$here/tarro_archive_file/pattern_blocks${format}_runs"
done
