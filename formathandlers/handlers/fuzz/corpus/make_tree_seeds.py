#!/usr/bin/env python3
"""Seeds of the OP-Atom clip and P2 card fuzz targets (input layout in
../FuzzFileTree.h): one frame of ffmpeg's essence with its frame past the
first bytes zeroed, and runs of a repeated byte written as QVNRUN tokens, so
each seed is a few KB."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ESSENCE = bytes.fromhex("060e2b34010201010d010301")  # generic container element keys
KEEP = 1024  # bytes of each essence element left as they are


def ffmpeg(args, out):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + [out], check=True)
    with open(out, "rb") as f:
        return f.read()


def zero_essence(b, dif=False):
    """DIF: byte 1 of each kept block zeroed too, as a sequence's blocks must
    agree there with its first."""
    b = bytearray(b)
    at = b.find(ESSENCE)
    while at >= 0:
        n = b[at + 16]
        if n & 0x80:
            width = n & 0x7F
            length = int.from_bytes(b[at + 17:at + 17 + width], "big")
            start = at + 17 + width
        else:
            length, start = n, at + 17
        b[start + KEEP:start + length] = bytes(max(0, min(length, len(b) - start) - KEEP))
        if dif:
            for k in range(start + 1, start + min(KEEP, length), 80):
                b[k] = 0
        at = b.find(ESSENCE, start + max(length, 1))
    return bytes(b)


def runs(b):
    out = bytearray()
    i = 0
    while i < len(b):
        j = i
        while j < len(b) and b[j] == b[i]:
            j += 1
        if j - i >= 16:
            out += b"QVNRUN" + bytes([b[i]]) + struct.pack(">I", j - i)
        else:
            out += b[i:j]
        i = j
    return bytes(out)


def seed(path, files):
    with open(path, "wb") as f:
        for slot, data in files:
            f.write(b"QVNFILE" + bytes([slot]) + runs(data))


with tempfile.TemporaryDirectory() as t:
    sound = lambda name, codec: zero_essence(ffmpeg(
        ["-f", "lavfi", "-i", "sine=r=48000", "-t", "0.04", "-c:a", codec, "-f", "mxf_opatom"], os.path.join(t, name)))
    dnxhd = zero_essence(ffmpeg(["-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "1", "-c:v", "dnxhd",
                                 "-b:v", "120M", "-pix_fmt", "yuv422p", "-flags", "+ildct", "-f", "mxf_opatom"],
                                os.path.join(t, "v.mxf")))
    seed(os.path.join(HERE, "format_opatom_clip", "dnxhd_two_sounds"),
         [(0, dnxhd), (1, sound("a1.mxf", "pcm_s24le")), (2, sound("a2.mxf", "pcm_s16le"))])
    dvhd = zero_essence(ffmpeg(["-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=25", "-frames:v", "1", "-c:v", "dvvideo",
                                "-pix_fmt", "yuv422p", "-flags", "+ildct", "-f", "mxf_opatom"], os.path.join(t, "hd.mxf")), dif=True)
    xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<P2Main xmlns="urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1">'
           '<ClipContent><ClipName>0001AB</ClipName><Duration>1</Duration><EditUnit>1/25</EditUnit><EssenceList>'
           '<Video><Codec Class="100">DVCPROHD_1080i</Codec><FrameRate>50i</FrameRate>'
           '<StartTimecode>01:00:00:00</StartTimecode><AspectRatio>16:9</AspectRatio></Video>'
           '<Audio><SamplingRate>48000</SamplingRate></Audio><Audio><SamplingRate>48000</SamplingRate></Audio>'
           '</EssenceList></ClipContent></P2Main>\n').encode()
    seed(os.path.join(HERE, "format_p2_card", "dvcprohd_two_sounds"),
         [(0, xml), (1, dvhd), (2, sound("p0.mxf", "pcm_s16le")), (3, sound("p1.mxf", "pcm_s24le"))])
