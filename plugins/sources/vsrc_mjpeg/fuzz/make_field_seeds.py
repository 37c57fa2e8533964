#!/usr/bin/env python3
"""Seeds of the whole M-JPEG source fuzzer that reach its field decoders:
QuickTime movies ("mjpa" with a "fiel" extension) of two-field samples, the
second field's offset in an APP1 segment of the first, in either field order;
and, given the native writer's test-pattern tool, the maker's archive clip of
two JPEG fields (no data descriptor: the default field decoder), its runs of
one byte written as the target's QVNRUN tokens.

usage: make_field_seeds.py [PATH_TO_NATIVEPATTERN]
  (nativepattern is built under build/*/mxfmeta/native/tools/)
"""

import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "testsupport", "fuzz"))
from pattern_seed import pack_runs, replace_pictures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "vsrc_mjpeg_source")


def fields(tmp, width, height, frames, which):
    """FRAMES small JPEG fields of a flat test picture, by ffmpeg."""
    pattern = os.path.join(tmp, which + "%03d.jpg")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=25" % (width, height), "-frames:v", str(frames), "-vf",
                    "field=" + which, "-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "31", pattern], check=True)
    return [open(pattern % (n + 1), "rb").read() for n in range(frames)]


def two_fields(first, second):
    """FIRST with an APP1 segment giving the offset of SECOND, then SECOND."""
    app1 = bytearray(b"\xff\xe1\x00\x2a\x00\x00\x00\x00mjpg" + bytes(32))
    offset = len(first) + len(app1)
    struct.pack_into(">II", app1, 12, offset, offset)
    return first[:2] + bytes(app1) + first[2:] + second


def atom(kind, *parts):
    payload = b"".join(parts)
    return struct.pack(">I", len(payload) + 8) + kind + payload


def table(kind, words, entry_words, prefix=()):
    return atom(kind, struct.pack(">I", 0), b"".join(struct.pack(">I", w) for w in prefix),
                struct.pack(">I", len(words) // entry_words), b"".join(struct.pack(">I", w) for w in words))


def field_movie(samples, width, height, detail):
    mdat, sizes, offsets = b"", [], []
    for s in samples:
        offsets.append(8 + len(mdat))
        sizes.append(len(s))
        mdat += s
    entry = (bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HHIII", width, height, 0x480000, 0x480000, 0)
             + struct.pack(">H", 1) + bytes(32) + struct.pack(">Hh", 24, -1) + atom(b"fiel", bytes([2, detail])))
    n = len(samples)
    stbl = atom(b"stbl", atom(b"stsd", struct.pack(">II", 0, 1), atom(b"mjpa", entry)), table(b"stts", [n, 1], 2),
                table(b"stsc", [1, 1, 1], 3), table(b"stsz", sizes, 1, prefix=(0,)), table(b"stco", offsets, 1))
    mvhd = atom(b"mvhd", struct.pack(">IIIII", 0, 7, 8, 25, n), bytes(80))
    tkhd = atom(b"tkhd", struct.pack(">IIIIII", 3, 0, 0, 1, 0, n), bytes(52), struct.pack(">II", width << 16, height << 16))
    mdhd = atom(b"mdhd", struct.pack(">IIIIII", 0, 0, 0, 25, n, 0))
    hdlr = atom(b"hdlr", struct.pack(">I", 0), b"mhlrvide", bytes(13))
    return atom(b"mdat", mdat) + atom(b"moov", mvhd, atom(b"trak", tkhd, atom(b"mdia", mdhd, hdlr, atom(b"minf", stbl))))


def maker_clip(tool, tmp, jpegs):
    """The tool's archive clip of 1080i pictures, each replaced by a JPEG field
    (padded with zeros), its runs of 16 bytes or more as QVNRUN tokens."""
    size = max(len(j) for j in jpegs) + 16
    path = os.path.join(tmp, "pattern.mxf")
    subprocess.run([tool, path, "1", str(len(jpegs)), str(size)], check=True, capture_output=True)
    return pack_runs(replace_pictures(open(path, "rb").read(), size, jpegs))


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        top, bottom = fields(tmp, 720, 576, 2, "top"), fields(tmp, 720, 576, 2, "bottom")
        for name, detail, first, second in (("fields_top.mov", 0x01, top, bottom),
                                            ("fields_bottom.mov", 0x06, bottom, top)):
            samples = [two_fields(a, b) for a, b in zip(first, second)]
            with open(os.path.join(OUT, name), "wb") as f:
                f.write(field_movie(samples, 720, 576, detail))
        if len(sys.argv) > 1:
            with open(os.path.join(OUT, "maker_fields.mxf"), "wb") as f:
                f.write(maker_clip(sys.argv[1], tmp, fields(tmp, 1920, 1080, 2, "top")))


if __name__ == "__main__":
    main()
