#!/usr/bin/env python3
# Writes the seed inputs of fuzz_qt_codec_writers into corpus/qt_codec_writers/:
# six header bytes (writer, flags, video system, rate and start, sound,
# scan/height/aspect), then frames each led by a 16-bit big-endian length.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "qt_codec_writers")
os.makedirs(here, exist_ok=True)


def seed(name, head, frames):
    data = bytes(head)
    for f in frames:
        data += struct.pack(">H", len(f)) + f
    with open(os.path.join(here, name), "wb") as out:
        out.write(data)


seed("dv", [0, 4, 3, 5, 0x82, 0], [b"\x1f\x07\x00" * 100] * 12)
seed("imx", [5, 0, 3, 3, 2, 0], [b"\x00\x00\x01\xb3" + b"\x11" * 300] * 3)
seed("dnx", [3, 0, 6, 5, 2, 1], [bytes.fromhex("0000028001") + b"\x00" * 700] * 2)
seed("avci", [4, 2, 3, 5, 2, 0], [b"\x00\x00\x00\x01\x09\x10" + b"\x55" * 400] * 2)
