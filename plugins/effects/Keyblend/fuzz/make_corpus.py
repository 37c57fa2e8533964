#!/usr/bin/env python3
# Makes the seed files of the key-mix readers' fuzz targets (Keyblend's and
# KeyblendTr's corpus folders).
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def km(w, h, n):
    rec = bytes((i * 7) & 255 for i in range(2 * w * h + 2 * (w // 2) * h))
    return b"DOVOZIved\0" + struct.pack("<IIIII", 1, 0x56555959, w, h, n) + rec * n


def kmt(v, w, h, n, single=1):
    head = b"VRKKMTFile\0" + struct.pack("<IIIIII", v, 0x56555959, w, h, n, 0)
    if v >= 2:
        head += bytes([single])
    if v >= 3:
        head += bytes(range(16))
    rec = bytes((i * 5) & 255 for i in range(3 * w * h + 2 * (w // 2) * h))
    return head + rec * n


open(os.path.join(here, "corpus/km_reader/two_fields.km"), "wb").write(km(8, 2, 2))
open(os.path.join(here, "corpus/km_reader/truncated.km"), "wb").write(km(8, 2, 2)[:-5])
for v in (1, 2, 3):
    open(os.path.join(here, "../../KeyblendTr/fuzz/corpus/kmt_reader/v%d.kmt" % v), "wb").write(kmt(v, 8, 2, 2))
