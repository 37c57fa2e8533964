#!/usr/bin/env python3
"""Writes the seeds of fuzz_ovxftp_clip_reader into corpus/ovxftp_clip_reader/.

Each seed is a choice byte and the server's answers in the order the reader
asks (login, RPC channel, side file, seek and first block), separated by 0x7F.
The block data opens with a descriptor of corpus/ovxftp_block_fields."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def side_file(offset_tc=90000, tc_in=1000, tc_out=2190, compression=0):
    return ("<?xml version=\"1.0\"?>\n<TVCLIPTABLE><VIDEOFORMAT>1</VIDEOFORMAT><OFFSETTC>%d</OFFSETTC>"
            "<IN>%d</IN><OUT>%d</OUT><SHORTIN>0</SHORTIN><SHORTOUT>4294967295</SHORTOUT><AUDIOMODE>0</AUDIOMODE>"
            "<VIDEOCOMPRESSIONTYPE>%d</VIDEOCOMPRESSIONTYPE><ASPECTRATIO>2</ASPECTRATIO><SEQ>5</SEQ>"
            "<CAMERA>B</CAMERA></TVCLIPTABLE>\n" % (offset_tc, tc_in, tc_out, compression)).encode()


def login(version=b"7.07"):
    return [b"220 Vrk FTP Server B: 2 (v) " + version + b" (tv) 12\r\n", b"331 pw\r\n", b"230 ok\r\n",
            b"200 type\r\n", b"350 rest\r\n", b"200 noop\r\n",
            # SITE RPCP twice: the port (the peer puts its own), then online
            b"200 Port: 1\r\n", b"200 Port: 1 CONNECTED\r\n", b"200 noop\r\n"]


def clip(side, block, version=b"7.07"):
    return (login(version) +
            [b"250 cwd\r\n", b"213 %d\r\n" % len(side), b"200 noop\r\n", b"250 cwd\r\n", b"200 noop\r\n",
             b"150 open\r\n", side, b"226 done\r\n",
             b"200 noop\r\n", b"200 noop\r\n", b"250 cwd\r\n", b"200 noop\r\n",
             b"200 seek\r\n", b"150 open\r\n", block, b"226 done\r\n",
             b"200 noop\r\n", b"200 noop\r\n"])


def descriptor(name):
    with open(os.path.join(HERE, "corpus", "ovxftp_block_fields", name), "rb") as f:
        return f.read()


BLOCK = descriptor("v201_pictures") + bytes(range(256)) * 8
SEEDS = {
    "forward": (0, clip(side_file(), BLOCK)),
    "train": (1, clip(side_file(), BLOCK)),
    "seek_back": (4 | (3 << 3), clip(side_file(), descriptor("v201_gop") + bytes(1024))),
    "old_server": (0, clip(side_file(tc_in=0, tc_out=0), BLOCK, b"6.50")),
    "bad_side_file": (0, clip(b"<TVCLIPTABLE><IN>x</IN>", BLOCK)),
    "no_rpc": (0, login()[:6] + [b"500 no\r\n"]),
}

out = os.path.join(HERE, "corpus", "ovxftp_clip_reader")
os.makedirs(out, exist_ok=True)
for name, (choice, answers) in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([choice]) + b"\x7f".join(answers))
