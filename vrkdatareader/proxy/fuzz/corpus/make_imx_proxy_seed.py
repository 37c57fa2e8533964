#!/usr/bin/env python3
"""Writes the IMX proxy seed of the proxy readers' fuzzer (proxy_readers/imxproxy.run).

The layout is the one the proxy tests' builder makes (tests/ImxProxyBuilder.h):
the header metadata of a small ffmpeg OP1a file, its picture descriptor given
the 18-byte picture header item 0x8201, an index segment with a constant edit
unit and six element deltas, and two edit units of five 76800-byte picture
slots and four sound elements. Runs of one byte are written as "QVNRUN",
the byte and a 32-bit big-endian count, which the fuzzer expands.
"""

import os
import struct
import subprocess
import sys
import tempfile


def ffmpeg(args):
    return subprocess.run(["ffmpeg", "-v", "error", "-y"] + args, check=True, stdout=subprocess.PIPE).stdout


def ber(data, at):
    first = data[at]
    if first < 0x80:
        return first, at + 1
    n = first & 0x7F
    return int.from_bytes(data[at + 1:at + 1 + n], "big"), at + 1 + n


def klv(key, value):
    return key + bytes([0x83]) + len(value).to_bytes(3, "big") + value


def local(tag, value):
    return struct.pack(">HH", tag, len(value)) + value


def runs(data, minimum=16):
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and data[j] == data[i]:
            j += 1
        if j - i >= minimum:
            out += b"QVNRUN" + bytes([data[i]]) + struct.pack(">I", j - i)
        else:
            out += data[i:j]
        i = j
    return bytes(out)


def main(out):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.mxf")
        ffmpeg(["-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t", "3.6",
                "-c:v", "mpeg2video", "-g", "1", "-c:a", "pcm_s16le", "-ac", "1", "-f", "mxf", src])
        source = open(src, "rb").read()
    pack_len, pack_at = ber(source, 16)
    pack = bytearray(source[pack_at:pack_at + pack_len])
    header_bytes = int.from_bytes(pack[32:40], "big")
    at = pack_at + pack_len
    if source[at:at + 4] == b"\x06\x0e\x2b\x34" and source[at + 8:at + 16] == bytes.fromhex("0301021001000000"):
        n, value = ber(source, at + 16)
        at = value + n
    metadata = bytearray(source[at:at + header_bytes])
    body = source.find(bytes.fromhex("060e2b34020501010d0102010103"), 16)
    n, value = ber(source, body + 16)
    body_sid = int.from_bytes(source[value + 60:value + 64], "big")

    header = bytes(range(0xA0, 0xA0 + 18))
    descriptor = metadata.find(bytes.fromhex("060e2b34025301010d01010101015100"))
    length, value = ber(metadata, descriptor + 16)
    items = bytes(metadata[value:value + length]) + local(0x320E, struct.pack(">II", 4, 3)) + local(0x8201, header)
    metadata = metadata[:descriptor + 16] + bytes([0x83]) + len(items).to_bytes(3, "big") + items + \
        metadata[value + length:]

    stream = ffmpeg(["-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "9", "-c:v", "mpeg2video", "-g", "1",
                     "-f", "mpeg2video", "-"])
    starts = [i for i in range(len(stream) - 3) if stream[i:i + 4] == b"\x00\x00\x01\xb3"]
    pictures = [stream[s:e] for s, e in zip(starts, starts[1:] + [len(stream)])]

    audio_bytes, video_klv, audio_start = 32000, 0x2400 - 20, 0x2400 + 384000
    unit_bytes = audio_start + 4 * (20 + audio_bytes)
    system_key = bytes.fromhex("060e2b34020501010d01030104010100")
    picture_key = bytes.fromhex("060e2b34010201010d01030115010501")
    essence = bytearray()
    for u in range(2):
        essence += klv(system_key, bytes(video_klv - 20))
        area = bytearray(b"\x7f" * 384000)
        for s in range(5):
            if 5 * u + s < len(pictures):
                p = pictures[5 * u + s]
                area[s * 76800:s * 76800 + len(p)] = p
        essence += klv(picture_key, bytes(area))
        for e in range(4):
            essence += klv(bytes.fromhex("060e2b34010201010d010301160101") + bytes([e + 1]), bytes([e]) * audio_bytes)
    deltas = struct.pack(">II", 6, 6) + b"".join(
        struct.pack(">BBI", 0, 0, o) for o in
        [0, video_klv] + [audio_start + k * (20 + audio_bytes) for k in range(4)])
    index = klv(bytes.fromhex("060e2b34025301010d01020101100100"),
                local(0x3C0A, bytes(range(16))) + local(0x3F0B, struct.pack(">II", 25, 1)) +
                local(0x3F0C, bytes(8)) + local(0x3F0D, bytes(8)) + local(0x3F05, struct.pack(">I", unit_bytes)) +
                local(0x3F06, struct.pack(">I", 2)) + local(0x3F07, struct.pack(">I", body_sid)) +
                local(0x3F08, b"\x00") + local(0x3F09, deltas))

    def pack_with(this, previous, footer, hbc, ibc, index_sid, sid):
        v = bytearray(pack)
        v[4:8] = struct.pack(">I", 1)
        v[8:48] = struct.pack(">QQQQQ", this, previous, footer, hbc, ibc)
        v[48:64] = struct.pack(">IQI", index_sid, 0, sid)
        return bytes(v)

    header_key = bytes.fromhex("060e2b34020501010d01020101020400")
    pack_size = len(klv(header_key, bytes(pack)))
    body_at = pack_size + len(metadata) + len(index)
    footer_at = body_at + pack_size + len(essence)
    data = klv(header_key, pack_with(0, 0, footer_at, len(metadata), len(index), 2, 0)) + bytes(metadata) + index
    data += klv(bytes.fromhex("060e2b34020501010d01020101030400"), pack_with(body_at, 0, footer_at, 0, 0, 0, body_sid))
    data += bytes(essence)
    data += klv(bytes.fromhex("060e2b34020501010d01020101040400"), pack_with(footer_at, body_at, footer_at, 0, 0, 0, 0))
    open(out, "wb").write(runs(data))


if __name__ == "__main__":
    main(sys.argv[1])
