#!/usr/bin/env python3
"""Writes the seed corpora of the 436M and private-block fuzzers (run from this folder)."""
import os
import struct


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def plain_packet(line, wrapping, did, sdid, user):
    n = len(user)
    count = (n + 3 + 3) // 4 * 4
    body = struct.pack('>HBBHII', line, wrapping, 4, n + 3, count, 1) + bytes([did, sdid, n & 0xFF]) + user
    return body + bytes(14 + count - len(body))


def toolkit_packet(line, wrapping, did, sdid, user):
    n = len(user)
    return struct.pack('>HBBH', line, wrapping, 4, n + 7) + b'\x00\xff\xff' + bytes([did, sdid, n]) + user + b'\x00'


caption = bytes(range(73))
teletext = bytes((i * 7) & 0xFF for i in range(45))
write('corpus/smpte436m', 'plain', struct.pack('>H', 2) + plain_packet(9, 1, 0x61, 0x01, caption) +
      plain_packet(21, 2, 0x43, 0x02, teletext))
write('corpus/smpte436m', 'toolkit', b'TLANC' + struct.pack('>H', 2) + toolkit_packet(9, 1, 0x61, 0x01, caption) +
      toolkit_packet(300, 3, 0x43, 0x02, teletext))


def block(service, version, properties, payload, units=None):
    size = units * 128 if units else (16 + len(payload)) // 512 * 512 + 512
    head = b'\xff\xfe\xfd\xfc' + struct.pack('>HHHHHH', 1, size // 128, service, version, properties, 0)
    data = head + payload
    return data + b'\x80' * (size - len(data))


def packet(did, sdid, user):
    return b'\x00\xff\xff' + bytes([did, sdid, len(user)]) + user + bytes([(did + sdid + len(user) + sum(user)) & 0xFF])


anc1 = block(2, 1, 1, bytes([11]) + packet(0x61, 0x01, caption) + bytes([14]) + packet(0x43, 0x02, teletext))
anc2 = block(2, 1, 3, bytes([11]) + packet(0x61, 0x01, caption[:20]) + packet(0x61, 0x01, b''))
info = b'\xff\xfe\xfd\xfc' + struct.pack('>HHHHHH', 1, 1, 1, 2, 0, 0) + bytes(44) + struct.pack('>I', 6) + bytes(64)
gop_map = b'\xff\xfe\xfd\xfc' + struct.pack('>HHHHHH', 1, 4, 3, 1, 0, 0) + struct.pack('>IHH', 0, 2, 0xB007) + \
    struct.pack('>HHHH', 1, 0x40, 2, 0x33)
gop_map += bytes(512 - len(gop_map))
essence = b'\x00\x00\x01\xb3\x11\x22'
# The first byte picks the picture: bit 0 progressive, bit 1 frame, bits 2-3 height, bit 4 odd start.
write('corpus/private_blocks', 'interlaced-frame', bytes([0x0E]) + anc1 + anc2 + info + essence)
write('corpus/private_blocks', 'progressive', bytes([0x05]) + anc1 + gop_map + essence)
write('corpus/private_blocks', 'field2-ntsc', bytes([0x10]) + anc2 + essence)
