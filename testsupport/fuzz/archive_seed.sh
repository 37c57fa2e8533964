#!/bin/sh
# An archive file of two pictures for a fuzz seed: made by the native
# writer's test-pattern tool, the pictures zeroed and runs of one byte written
# as QVNRUN tokens (see run_expansion.h).
# usage: archive_seed.sh PATH_TO_NATIVEPATTERN BLOCK_FORMAT OUTPUT
set -e
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
"$1" "$t/pattern.mxf" "$2" 2 4000  # pictures of 4,000 bytes
python3 - "$t/pattern.mxf" "$3" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
for n in range(2):  # the tool's picture N: byte I is N + 7 I
    picture = bytes((n + 7 * i) & 0xFF for i in range(4000))
    at = b.find(picture)
    assert at >= 0
    b[at:at + len(picture)] = bytes(len(picture))
out, i = bytearray(), 0
while i < len(b):
    j = i
    while j < len(b) and b[j] == b[i]:
        j += 1
    out += (b"QVNRUN" + bytes([b[i]]) + struct.pack(">I", j - i)) if j - i >= 16 else b[i:j]
    i = j
open(sys.argv[2], "wb").write(out)
PY
