#!/bin/sh
# An archive file of two pictures for a fuzz seed: made by the native
# writer's test-pattern tool, the pictures zeroed and runs of one byte written
# as QVNRUN tokens (see run_expansion.h).
# usage: archive_seed.sh PATH_TO_NATIVEPATTERN BLOCK_FORMAT OUTPUT
set -e
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
"$1" "$t/pattern.mxf" "$2" 2 4000  # pictures of 4,000 bytes
PYTHONPATH="$(dirname "$0")" python3 - "$t/pattern.mxf" "$3" <<'PY'
import sys
from pattern_seed import pack_runs, replace_pictures
clip = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(pack_runs(replace_pictures(clip, 4000, [b"", b""])))
PY
