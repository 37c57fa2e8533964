#!/usr/bin/env python3
"""Seeds of the QuickTime sound-description fuzzer: byte 0 is the channel
count, then the description as the readers give it (16 bytes in front of the
entry; data format at 20, sample size at 43, extension atoms from 68)."""
import os
import struct

out = os.path.join(os.path.dirname(__file__), "corpus", "qt_sound_description")
os.makedirs(out, exist_ok=True)


def entry(fmt, bits, ext=b""):
    h = bytearray(68)
    h[20:24] = fmt
    h[43] = bits
    return bytes(h) + ext


def atom(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


wave = struct.pack(">I", 0) + b"wave"
seeds = {
    "twos24": b"\x02" + entry(b"twos", 24),
    "twos16": b"\x01" + entry(b"twos", 16),
    "in24_enda": b"\x02" + entry(b"in24", 24, wave + atom(b"frma", b"in24") + atom(b"enda", b"\x00\x01") + bytes(8)),
    "in24_zero_atom": b"\x02" + entry(b"in24", 24, wave + struct.pack(">I", 0) + b"frma"),
    "sowt": b"\x02" + entry(b"sowt", 16),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

# Seeds of the extractor-source fuzzer: short ffmpeg streams of each kind.
import subprocess

ext = os.path.join(os.path.dirname(__file__), "corpus", "extractor_source")
os.makedirs(ext, exist_ok=True)
ff = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
sine = ["-f", "lavfi", "-i"]
mp2 = ["-ar", "48000", "-c:a", "mp2", "-b:a", "64k"]
subprocess.run(ff + sine + ["sine=duration=0.3"] + mp2 + ["-f", "mp2", os.path.join(ext, "es.mp2")], check=True)
subprocess.run(ff + sine + ["sine=duration=0.2"] + sine + ["sine=f=300:duration=0.2", "-map", "0", "-map", "1"] + mp2 +
               ["-f", "mpegts", os.path.join(ext, "ts.ts")], check=True)
subprocess.run(ff + sine + ["sine=duration=0.2"] + mp2 + ["-f", "mpeg", os.path.join(ext, "ps.mpg")], check=True)

# The multistream-descriptor seeds are written by hand (corpus/multistream_descriptor).
