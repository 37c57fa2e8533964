"""Fuzz seeds from the native writer's test-pattern tool's clips: its pictures
(picture N: byte I is N + 7 I) replaced, and runs of one byte written as the
QVNRUN tokens the targets expand (see run_expansion.h)."""

import struct


def replace_pictures(clip, size, pictures):
    """CLIP (bytes) with the tool's pictures of SIZE bytes replaced by PICTURES
    (each padded with zeros to SIZE)."""
    b = bytearray(clip)
    for n, picture in enumerate(pictures):
        pattern = bytes((n + 7 * i) & 0xFF for i in range(size))
        at = b.find(pattern)
        assert at >= 0, "picture %d not found" % n
        b[at:at + size] = picture + bytes(size - len(picture))
    return b


def pack_runs(b):
    """B with each run of 16 bytes or more of one value as a QVNRUN token."""
    out, i = bytearray(), 0
    while i < len(b):
        j = i
        while j < len(b) and b[j] == b[i]:
            j += 1
        out += (b"QVNRUN" + bytes([b[i]]) + struct.pack(">I", j - i)) if j - i >= 16 else b[i:j]
        i = j
    return bytes(out)
