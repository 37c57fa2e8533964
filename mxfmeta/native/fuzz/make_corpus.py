#!/usr/bin/env python3
"""Writes the seeds of the block-reader fuzzer from server-native files made
by the nativepattern tool: the first block of a file in each block format.

    make_corpus.py <path of the nativepattern program>
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ESSENCE_START = 0x200000
TABLE_OFFSET = 0x200000 - 2048


def first_block(tool, folder, fmt, block_size):
    path = os.path.join(folder, "f%d.mxf" % fmt)
    subprocess.run([tool, path, str(fmt), "60"], check=True)
    with open(path, "rb") as f:
        f.seek(ESSENCE_START)
        return f.read(block_size)


def main():
    tool = sys.argv[1]
    out = os.path.join(HERE, "corpus", "block_reader")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        # Flag byte: bit 0 an 8 MB block, bit 1 descriptor boundaries, bit 2
        # the last 2048 bytes are the table at the block end.
        block = first_block(tool, folder, 1, 0x200000)
        with open(os.path.join(out, "tbl2k_block"), "wb") as f:
            f.write(bytes([0x06]) + block[:64] + block[TABLE_OFFSET:])
        for fmt, size, flags in ((3, 0x800000, 0x03), (5, 0x800000, 0x03), (4, 0x200000, 0x02)):
            block = first_block(tool, folder, fmt, size)
            with open(os.path.join(out, "bavd_format%d" % fmt), "wb") as f:
                f.write(bytes([flags]) + block[:3072])


if __name__ == "__main__":
    main()
