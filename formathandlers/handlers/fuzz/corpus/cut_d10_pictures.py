#!/usr/bin/env python3
"""Cuts every picture element of an ffmpeg D-10 file (one edit unit per KLV
triplet run, a CBE index table) to its first KEEP bytes, and makes the file
agree: the index table's edit unit byte count and sound delta, the partition
packs' footer offsets and the random index pack. The MXF handler target reads
the pictures' headers only; the rest of a 150,000-byte picture only slows
each input down. usage: cut_d10_pictures.py IN OUT"""
import struct
import sys

KEEP = 4000
PICTURE = bytes.fromhex("060e2b34010201010d01030105010100")
PARTITION = bytes.fromhex("060e2b34020501010d010201")  # any partition pack
INDEX = bytes.fromhex("060e2b34025301010d01020101100100")
RIP = bytes.fromhex("060e2b34020501010d01020101110100")


def triplets(b):
    i = 0
    while i + 17 <= len(b):
        n = b[i + 16]
        w = n & 0x7F if n & 0x80 else 0
        length = int.from_bytes(b[i + 17:i + 17 + w], "big") if w else n
        yield i, 17 + w, length
        i += 17 + w + length


src = open(sys.argv[1], "rb").read()
out = bytearray()
cut = 0  # bytes removed so far
moved = {}  # old offset of each triplet -> new one
for at, head, length in triplets(src):
    moved[at] = at - cut
    key = src[at:at + 16]
    if key == PICTURE and length > KEEP:
        out += key + b"\x83" + KEEP.to_bytes(3, "big") + src[at + head:at + head + KEEP]
        cut += head + length - (20 + KEEP)
    else:
        out += src[at:at + head + length]
per_unit = cut // sum(1 for at, _, _ in triplets(src) if src[at:at + 16] == PICTURE)


def fix_partition(at, head):
    v = at + head
    for field in (8, 16, 24):  # this, previous and footer partition offsets
        old = int.from_bytes(out[v + field:v + field + 8], "big")
        if old in moved:
            out[v + field:v + field + 8] = moved[old].to_bytes(8, "big")


for at, head, length in triplets(bytes(out)):
    key = bytes(out[at:at + 16])
    if key == RIP:
        for e in range(at + head, at + head + length - 4, 12):
            old = int.from_bytes(out[e + 4:e + 12], "big")
            out[e + 4:e + 12] = moved.get(old, old).to_bytes(8, "big")
    elif key[:12] == PARTITION[:12] and key[13] in (2, 3, 4):
        fix_partition(at, head)
    elif key == INDEX:
        i = at + head
        while i < at + head + length:
            tag, n = struct.unpack(">HH", out[i:i + 4])
            if tag == 0x3F05:  # edit unit byte count
                old = int.from_bytes(out[i + 4:i + 8], "big")
                out[i + 4:i + 8] = (old - per_unit).to_bytes(4, "big")
            elif tag == 0x3F09:  # delta entries: past the picture they move up
                count, size = struct.unpack(">II", out[i + 4:i + 12])
                for e in range(i + 12, i + 12 + count * size, size):
                    delta = int.from_bytes(out[e + 2:e + 6], "big")
                    if delta > 512 + KEEP:
                        out[e + 2:e + 6] = (delta - per_unit).to_bytes(4, "big")
            i += 4 + n
open(sys.argv[2], "wb").write(out)
