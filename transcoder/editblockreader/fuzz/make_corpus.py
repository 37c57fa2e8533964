#!/usr/bin/env python3
# Seeds of fuzz_navigator_blocks: each clip with no edit, and each with a few
# descriptor bytes changed (offsets with the top bit set land in the
# descriptor area).
import os
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "navigator_blocks")
seeds = {
    "intra": bytes([0]),
    "mpeg": bytes([1]),
    "gop": bytes([2]),
    "intra_edits": bytes([0x80, 0x80, 0x00, 0x40, 0x07, 0x80, 0x01, 0x10, 0x00]),
    "gop_reference": bytes([0x82, 0x80, 0x02, 0x00, 0x01]),
    "mpeg_negative": bytes([0x11]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
