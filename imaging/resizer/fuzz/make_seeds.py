#!/usr/bin/env python3
# Writes the seed requests of fuzz_resize_request into corpus/resize_request/.
# Layout of a request: per side fourCC index, width-1, height-1, cropX, cropY,
# cropWidth, cropHeight, flags (bit 0 progressive, bit 1 first field, bits 2+
# colour code); then one control byte (mode, fence side, threads); then the
# bytes that fill the source picture.
import os
import random

random.seed(1)
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'resize_request')
os.makedirs(here, exist_ok=True)
seeds = [
    bytes([4, 40, 24, 4, 2, 32, 20, 1, 0, 20, 12, 0, 0, 0, 0, 1, 3]),        # YUY2 -> I420 bilinear
    bytes([0, 64, 32, 0, 0, 0, 0, 1, 5, 30, 16, 2, 2, 20, 10, 5, 4]),        # I420 -> UYVY bicubic, colour 1
    bytes([3, 50, 40, 2, 4, 40, 30, 0, 3, 24, 60, 0, 0, 0, 0, 0, 2 + 16]),   # ALPH fields, 2 threads
    bytes([2, 33, 17, 1, 1, 20, 10, 1, 1, 17, 33, 0, 0, 0, 0, 9, 1 + 8]),    # odd values: refused
]
for i, s in enumerate(seeds):
    with open(os.path.join(here, 'seed%d' % i), 'wb') as f:
        f.write(s + bytes(random.randrange(256) for _ in range(48)))
