#!/usr/bin/env python3
# Writes the seed inputs of fuzz_qt_prores_frames, fuzz_qt_mjpeg_converter
# and fuzz_qt_xdcam_samples into corpus/<target>/: header bytes as each
# target reads them, then units each led by a 16-bit big-endian length.
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def seed(target, name, head, units):
    here = os.path.join(root, target)
    os.makedirs(here, exist_ok=True)
    data = bytes(head)
    for u in units:
        data += struct.pack(">H", len(u)) + u
    with open(os.path.join(here, name), "wb") as out:
        out.write(data)


# ProRes: frame header of 20 bytes (interlace mode in byte 12), pictures with
# an 8-byte header whose bytes 1-4 hold the picture size.
def prores_header(interlace):
    h = bytearray(20)
    h[0:2] = struct.pack(">H", 20)
    h[8:12] = struct.pack(">HH", 1920, 1080)
    h[12] = 0x80 | (interlace << 2)
    return bytes(h)


def picture(n):
    return b"\x40" + struct.pack(">I", n) + b"\x00" * (n - 5)


frame = prores_header(0) + picture(300)
seed("qt_prores_frames", "progressive", [3, 40, 1], [struct.pack(">I", 8 + len(frame)) + b"icpf" + frame] * 3)
seed("qt_prores_frames", "fields", [3, 200, 0], [prores_header(1) + picture(200)] * 4)


# M-JPEG: SOI, APP0, COM, DQT, DHT, SOF0 (3 components), SOS, data, EOI.
def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


sof = segment(0xC0, bytes([8]) + struct.pack(">HH", 288, 720) + bytes([3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1]))
sos = segment(0xDA, bytes([3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0]))
image = (b"\xFF\xD8" + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00") + segment(0xFE, b"Lavc")
         + segment(0xDB, b"\x00" + bytes(range(1, 65))) + segment(0xC4, b"\x00" + bytes([0, 1] + [0] * 14) + b"\x05")
         + sof + sos + b"\x12\x34" * 40 + b"\xFF\xD9")
seed("qt_mjpeg_converter", "fields", [0], [image, image])
seed("qt_mjpeg_converter", "bare", [0x20], [b"\xFF\xD8" + sof + sos + b"\x55" * 30 + b"\xFF\xD9"] * 2)


# MPEG-2: sequence header, GOP header (closed flag), picture header with the
# temporal reference and picture type, one slice.
def picture_header(tr, kind):
    v = (tr << 6) | (kind << 3)
    return b"\x00\x00\x01\x00" + struct.pack(">H", v) + b"\xFF\xF8"


seq = b"\x00\x00\x01\xB3\x78\x04\x38\x33\x11\x11\x11\x11"
gop = b"\x00\x00\x01\xB8\x00\x08\x00\x40"
slice_ = b"\x00\x00\x01\x01" + b"\x22" * 60
seed("qt_xdcam_samples", "gop", [0x13], [seq + gop + picture_header(2, 1) + slice_, picture_header(0, 3) + slice_,
                                         picture_header(1, 3) + slice_, picture_header(5, 2) + slice_])
