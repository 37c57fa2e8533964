#!/usr/bin/env python3
"""Writes the seed corpora of the block-format fuzzers, byte by byte from the
layouts (BAVD: big-endian; TBL2K: little-endian with big-endian timecodes)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(stem, name, data):
    folder = os.path.join(HERE, "corpus", stem)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bavd(boot=0x201, header=0x202, field=0x102, record=0x203, audio=0x201, n=2, block=0x200000):
    sizes = {0x101: 65, 0x201: 53}
    hsize = {0x101: 14, 0x102: 15, 0x201: 34, 0x202: 35}[header]
    fsize = {0x101: 35, 0x102: 39}[field]
    rsize = {0x101: 12, 0x201: 12, 0x202: 13, 0x203: 14, 0x401: 18, 0x301: 52, 0x302: 58}[record]
    asize = 8 if audio >= 0x201 else 0
    hoff = sizes[boot]
    foff = hoff + hsize
    roff = foff + n * fsize
    aoff = roff + n * rsize
    end = (aoff + n * asize + 127) // 128 * 128
    body = struct.pack(">IHIHHIHHHIH", block, header, hoff, field, fsize, foff, n, record, rsize, roff, n)
    if boot == 0x201:
        body += struct.pack(">HHIHIB", audio, asize, aoff, n, 0x8000, 2)
    else:
        body += struct.pack(">HIHHIHHIIB", 0, end, 0, 0, end, 0, 0, end, 0x8000, 2)
    out = b"BAVD" + struct.pack(">HH", boot, 0) + body
    hdr = struct.pack(">IB", 1000, 7) + bytes([2, 0, 0x43, 0xC3, 0x11, 0x10, 1]) + bytes([0x11] * 16)
    hdr += struct.pack(">IHB", 0, 0, 9)
    out += hdr[:hsize].ljust(hsize, b"\0")
    for i in range(n):
        out += (struct.pack(">IB", 1000 + i, 0) + struct.pack(">IBBI", 1000 + i, 0, 0, 0) * 3 + b"\0\0\0\0")[:fsize]
    for i in range(n):
        out += (struct.pack(">III", 0x1000 * i, 0x800, 0x781E8700) + bytes(46))[:rsize]
    for i in range(n):
        out += struct.pack(">II", 0x2E00 * i, 0x2E00)[:asize]
    return out.ljust(end, b"\0")


def tbl2k(n=4, kind=2, channels=1, version=5, lowres=False):
    t = bytearray(2048)
    struct.pack_into("<II", t, 0, 5000, 5000 + n)
    t[8], t[9], t[10], t[11] = 0x13, 0x02, 0x00, version
    t[21], t[22], t[23] = kind, 1, 0x10 | (0x08 if lowres else 0) | channels
    limit = 41 if kind == 2 else 101
    for e in range(min(n * channels, limit)):
        struct.pack_into("<IBB", t, 24 + 20 * e, 0x100 * e, e, 22)
        struct.pack_into(">HI", t, 24 + 20 * e + 6, 0x80, 9000 + e)
        if kind == 2:
            struct.pack_into("<II", t, 844 + 28 * e, 0x10000000 + e, 0)
    return bytes(t)


write("bavd_descriptor", "v201_pictures", bavd())
write("bavd_descriptor", "v101_boot", bavd(boot=0x101, header=0x101, field=0x101, record=0x101, audio=0x101))
write("bavd_descriptor", "v201_gop", bavd(record=0x302, header=0x201))
write("bavd_descriptor", "v201_mode2", bavd(record=0x401, n=5))
write("bavd_descriptor", "prefix_only", b"BAVD\x02\x01\x00\x00")
write("tbl2k_table", "kind2", tbl2k())
write("tbl2k_table", "kind1_lowres", tbl2k(n=20, kind=1, lowres=True))
write("tbl2k_table", "simultaneous", tbl2k(n=10, channels=2, version=6))
