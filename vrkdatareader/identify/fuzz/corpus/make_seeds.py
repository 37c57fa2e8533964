#!/usr/bin/env python3
# Writes the seed heads of the identification fuzzer into identify/.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "identify")
os.makedirs(here, exist_ok=True)


def save(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def mxf(pattern, labels, size=2400):
    value = bytes(2 + 2 + 4 + 8 * 6 + 4 + 8 + 4)
    value += bytes.fromhex("060E2B34040101010D010201" + pattern + "0100")
    value += struct.pack(">II", len(labels), 16) + b"".join(bytes.fromhex(l) for l in labels)
    out = bytes.fromhex("060E2B34020501010D01020101020400") + b"\x83" + struct.pack(">I", len(value))[1:] + value
    return out + bytes(size - len(out))


save("mxf_d10", mxf("0101", ["060E2B34040101010D01030102010201"]))
save("mxf_longgop_bwf", mxf("0101", ["060E2B34040101020D01030102046001", "060E2B34040101010D01030102060100"]))
save("mxf_p2", mxf("1002", ["060E2B34040101020D01030102026102"]))
save("ts", b"".join(b"\x47" + bytes(187) for _ in range(12)))
save("riff_wave", b"RIFF" + struct.pack("<I", 2000) + b"WAVE" + bytes(1990))
avi = bytearray(2400)
avi[0:12] = b"RIFF" + struct.pack("<I", 2390) + b"AVI "
avi[12:32] = b"LIST" + struct.pack("<I", 300) + b"hdrlavih" + struct.pack("<I", 56)
avi[88:112] = b"LIST" + struct.pack("<I", 200) + b"strlstrh" + struct.pack("<I", 56) + b"vidsMMES"
avi[164:176] = b"strf" + struct.pack("<II", 40, 40)
avi[188:192] = b"MMES"
save("avi_mmes", bytes(avi))
save("p2_xml", b'<?xml version="1.0"?><P2Main><ClipContent><Codec Class="50">AVC-I_1080</Codec></ClipContent></P2Main>')
save("mp2", b"".join(b"\xff\xfd\x84\x00" + bytes(380) for _ in range(7)))
save("aaf", bytes(8) + b"AAF" + bytes(50))
save("mov", struct.pack(">I", 32) + b"ftypmp42" + bytes(1100))
