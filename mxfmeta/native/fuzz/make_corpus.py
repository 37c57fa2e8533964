#!/usr/bin/env python3
"""Writes the seeds of the block-reader fuzzer from server-native files made
by the nativepattern tool: the first block of a file in each block format;
and those of the file-reader fuzzer: whole files in each block format, as
extents {u32 LE offset, u16 LE length, bytes} of their non-zero parts (the
first 3 KB and the last 2 KB of each run, so the seeds stay small).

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


def nonzero_runs(data, grain=16, gap=64):
    runs = []
    for at in range(0, len(data), grain):
        if any(data[at:at + grain]):
            end = min(at + grain, len(data))
            if runs and at - runs[-1][1] <= gap:
                runs[-1][1] = end
            else:
                runs.append([at, end])
    return runs


def extents(data):
    out = bytearray()
    for start, end in nonzero_runs(data):
        parts = [(start, min(end, start + 3072))]
        if end - start > 3072:
            parts.append((max(parts[0][1], end - 2048), end))
        for a, b in parts:
            out += a.to_bytes(4, "little") + (b - a).to_bytes(2, "little") + data[a:b]
    return bytes(out)


def file_reader_seeds(tool):
    out = os.path.join(HERE, "corpus", "native_file_reader")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        # Four pictures fill less than one block: the reader refuses the
        # growing file and finds no block in the finished one. Twenty fill two
        # 2 MB blocks, which the finished file's walk reads.
        for name, fmt, pictures in (("format1", 1, 4), ("format3", 3, 4), ("format4", 4, 4), ("format5", 5, 4),
                                    ("format1_blocks", 1, 20)):
            path = os.path.join(folder, "%s.mxf" % name)
            subprocess.run([tool, path, str(fmt), str(pictures)], check=True)
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(out, name), "wb") as f:
                f.write(extents(data))


if __name__ == "__main__":
    main()
    file_reader_seeds(sys.argv[1])
