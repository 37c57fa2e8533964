#!/usr/bin/env python3
"""Writes the seed corpora of the archive MXF fuzzers byte by byte from the
file layout (KLV keys, BER lengths, big-endian items)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

HEADER_KEY = bytes.fromhex("060E2B34020501010D01020101020100")
FOOTER_KEY = bytes.fromhex("060E2B34020501010D01020101040200")
PRIMER_KEY = bytes.fromhex("060E2B34020501010D01020101050100")
SET_KEY = bytes.fromhex("060E2B34040101010D01040101010200")
FILL_KEY = bytes.fromhex("060E2B34010101010301021001000000")


def write(stem, name, data):
    folder = os.path.join(HERE, "corpus", stem)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def item(tag, value):
    return struct.pack(">HH", tag, len(value)) + value


def u32(tag, v):
    return item(tag, struct.pack(">I", v & 0xFFFFFFFF))


def u8(tag, v):
    return item(tag, bytes([v]))


def text(tag, s):
    return item(tag, s.encode("latin-1"))


def pack(tag, subs):
    return item(tag, b"".join(struct.pack(">H", len(s)) + s for s in subs))


def index(field_in, field_out, blocks):
    v = struct.pack(">IIHH", field_in, field_out, len(blocks), 12)
    v += b"".join(struct.pack(">IQ", f, p) for f, p in blocks)
    return item(0x8501, v)


SIG = text(0x8001, "Vrk Tarro")


def clip(umid, name, short_in, short_out):
    return b"".join([
        text(0x8101, umid), text(0x8102, name), u32(0x8103, 7), u8(0x8104, 0x41),
        u32(0x8108, short_in), u32(0x8109, short_out), u32(0x810A, 100), u32(0x8114, 0x2C00),
        u32(0x811C, 3), item(0x8123, bytes(range(8))), item(0x8125, "Zürich".encode("utf-16-le").ljust(24, b"\0")),
        item(0x8128, struct.pack(">H", 0xFFFF)),
        pack(0x8201, [b"k1", b"", b"k3", b"", b"241210123456"]),
        pack(0x8202, [b"", "αβγ".encode("utf-16-le").ljust(12, b"\0"), b"", b"", b""]),
    ])


def file_items():
    return b"".join([
        SIG, u32(0x8002, 1), u32(0x8106, 1000), u32(0x8107, 5000), u32(0x810B, 4), u32(0x810C, 0x13000000),
        u32(0x810D, 3), u32(0x8124, 6), text(0x8113, "4qW00000"), u32(0x8118, 1600000000), u32(0x8119, -5),
        text(0x8303, "curling"), pack(0x8401, [b"s0", b"s1"]), item(0x813E, bytes(32)),
    ])


def thumbnails():
    return b"".join([u8(0x8600, 2), u8(0x8601, 2), item(0x8602, bytes(range(12))), u32(0x8603, 1200),
                     u8(0x8610, 0), u8(0x8611, 0), u32(0x8613, 1400),
                     u8(0x8620, 1), u8(0x8621, 1), item(0x8622, b"\x10\x20\x30"), u32(0x8623, 1599)])


def partition(key, footer_pos, header_bytes, body_offset):
    v = struct.pack(">HHIQQQQQIQI", 1, 2, 1, footer_pos if key == FOOTER_KEY else 0, 0, footer_pos, header_bytes, 0, 0,
                    body_offset, 1 if key == HEADER_KEY else 0)
    v += bytes.fromhex("060E2B34020501010D01020101010100") + struct.pack(">II", 1, 16)
    v += bytes.fromhex("060E2B34020501010D01030118010201")
    assert len(v) == 104
    return key + b"\x84\x00\x00\x00\x68" + v


def primer():
    tags = [0x8001, 0x8002] + list(range(0x8101, 0x813F)) + [0x8201, 0x8202] + list(range(0x8301, 0x830A))
    tags += [0x8310, 0x8401, 0x8501] + [b + i for b in (0x8600, 0x8610, 0x8620) for i in range(4)]
    v = struct.pack(">II", len(tags), 18)
    for t in tags:
        v += struct.pack(">H", t) + bytes.fromhex("060E2B34010101010F0101010101") + bytes([(t >> 8) - 0x7F, t & 0xFF])
    return PRIMER_KEY + b"\x83" + len(v).to_bytes(3, "big") + v


def header_region(items, footer_pos):
    """The start of a header block: pack, primer, set and a short fill (the
    fuzzer pads the rest with zeros)."""
    b = partition(HEADER_KEY, footer_pos, 0x1FFF6A, 0x1FFFE7) + primer()
    b += SET_KEY + b"\x83" + len(items).to_bytes(3, "big") + items
    b += FILL_KEY + b"\x84" + struct.pack(">I", 64) + bytes(64)
    return b


def footer(items, footer_pos):
    body = primer() + SET_KEY + b"\x84" + struct.pack(">I", len(items)) + items
    return partition(FOOTER_KEY, footer_pos, len(body), 0) + body


header = file_items() + clip("CLIPA001", "Clip A", 1200, 1600) + clip("CLIPB002", "Clip B", 2000, 2400) + \
    clip("CLIPA001", "Clip A", 1200, 1600)
footer_items = header + thumbnails() + index(1000, 4000, [(1000, 0x200000), (2000, 0x400000), (3000, 0x600000)]) + \
    index(4000, 4000, [])

write("tarro_metadata_set", "header_items", header)
write("tarro_metadata_set", "footer_items", footer_items)
write("tarro_metadata_set", "late_signature", u32(0x8106, 5) + SIG + clip("CLIPA001", "late", 1, 2))
write("tarro_metadata_set", "short_items", SIG + item(0x8106, b"\x01") + item(0x8123, b"\x01\x02") +
      item(0x8201, b"\x00\x05ab") + text(0x8101, "CLIPA001") + struct.pack(">HH", 0x8102, 0x40) + b"xx")

FOOTER_POS = 0x20000
write("tarro_file_reader", "growing", header_region(header, 0))
complete = header_region(header, FOOTER_POS)
complete += bytes(FOOTER_POS - len(complete))
complete += footer(footer_items, FOOTER_POS)
write("tarro_file_reader", "complete", complete)
write("tarro_file_reader", "no_primer", partition(HEADER_KEY, 0, 0x1FFF6A, 0x1FFFE7) + SET_KEY + b"\x10" + SIG)
