#!/usr/bin/env python3
"""Writes the seed frames of fuzz_response_frames into corpus/response_frames/."""
import os

def frame(body_hex):
    body = bytes.fromhex(body_hex)
    return len(body).to_bytes(4, "little") + body

SUCCESS = "F8 FF FF FF 0F 01"
SEEDS = {
    "success": frame(SUCCESS),
    "timeout_error": frame("ED FF FF FF 0F 0C 00 00 00 F8 FF FF FF 0F 00"),
    "error_text": frame("ED FF FF FF 0F 01 00 00 00 F2 FF FF FF 0F 02 6E 6F F8 FF FF FF 0F 00"),
    # clip info: name "ab", packed audio codecs, limits with in/out, rating 1
    "clip_info": frame("1A 17 0A 15 42 04 22 02 61 62 1A 02 01 03 2A 04 28 00 38 0A 80 01 01 20 02 " + SUCCESS),
    # video field: 3-byte buffer, field number 12, metadata codec 7777; VANC packet wrapping 2
    "video_field": frame("32 19 0A 0E 0A 03 01 02 03 28 0C 22 05 08 E1 3C 18 01 12 07 12 05 0A 01 AA 50 02 " + SUCCESS),
    "audio_field": frame("2A 0B 0A 09 0A 07 10 01 18 01 22 01 00 " + SUCCESS),
    "two_frames": frame(SUCCESS) + frame("5A 07 08 01 15 05 00 00 00 " + SUCCESS),
    "empty": frame(""),
    "huge_length": bytes.fromhex("FF FF FF FF"),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "response_frames")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
