#!/usr/bin/env python3
"""Writes the seeds of fuzz_ovxftp_gop_record into corpus/ovxftp_gop_record/.

Each seed is the header padding (2 bytes, big-endian) and the byte stream of
a long-GOP record as the server's writer lays it: the padding, an XDCAM HD
essence block and the GOP map (private data blocks), then the pictures, each
KLV-wrapped in 512-byte units. The pictures are stubs: a picture start code
with a temporal reference and a coding type, then filler."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURE_KEY = bytes([0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00])
FILL_KEY = bytes([0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00])
CODES = {1: 0x40, 2: 0x22, 3: 0x33}


def private_block(service, units):
    return b"\xFF\xFE\xFD\xFC" + struct.pack(">HHHHHH", 1, units, service, 1, 0, 0)


def picture(tr, kind, size):
    body = b"\x00\x00\x01\x00" + bytes([tr >> 2, ((tr & 3) << 6) | (kind << 3), 0xFF, 0xF8]) + b"\x55" * (size - 8)
    head = PICTURE_KEY + b"\x83" + struct.pack(">I", len(body))[1:]
    fill = 512 - (len(body) + 3 + 37) % 512
    return head + body + FILL_KEY + b"\x83" + struct.pack(">I", fill)[1:] + b"\x00" * fill


def record(pictures, padding=256):
    stored = [picture(tr, kind, size) for tr, kind, size in pictures]
    essence = private_block(4, 2) + struct.pack(">H", 2 * len(pictures))
    essence += b"\x00" * (256 - len(essence))
    gop_map = private_block(3, 4) + struct.pack(">IHH", 0, len(pictures), 0xB007)
    end = 0
    for (tr, kind, size), s in zip(pictures, stored):
        end += len(s)
        gop_map += struct.pack(">HH", end // 512, CODES[kind])
    gop_map += b"\x00" * (512 - len(gop_map))
    return struct.pack(">H", padding) + b"\x00" * padding + essence + gop_map + b"".join(stored)


def main():
    out = os.path.join(HERE, "corpus", "ovxftp_gop_record")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "closed_ibbp": record([(0, 1, 900), (3, 2, 700), (1, 3, 300), (2, 3, 300)]),
        "open_leading_b": record([(2, 1, 1200), (0, 3, 200), (1, 3, 200), (5, 2, 600)]),
        "single_i": record([(0, 1, 2000)], padding=0),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
