#!/usr/bin/env python3
"""Independent reader of AAF compound documents for the tests: walks the
storages with olefile, decodes each "properties" stream (byte order 'L',
version, count, then pid/form/length entries and the values) and prints the
mob tree: one line per mob (class, UMID, name), one per slot (id, physical
track number, edit rate), then the slot's segment and a sequence's
segments inside it (class, length). Also checks the sector size and root class id."""
import struct
import sys

import olefile

FILE_KIND = "42464141-000D-4D4F-060E-2B34010101FF"
CLASSES = {"0D010101-0101-3500-060E-2B3402060101": "CompositionMob",
           "0D010101-0101-3600-060E-2B3402060101": "MasterMob",
           "0D010101-0101-3700-060E-2B3402060101": "SourceMob"}
SEGMENTS = {0x0F: "Sequence", 0x11: "SourceClip", 0x09: "Filler", 0x14: "Timecode",
            0x0E: "Selector", 0x0A: "OperationGroup", 0x17: "Transition", 0x08: "CommentMarker",
            0x41: "DescriptiveMarker"}
for number, name in SEGMENTS.items():
    CLASSES["0D010101-0101-%02X00-060E-2B3402060101" % number] = name
PID_SEGMENT, PID_LENGTH, PID_COMPONENTS = 0x4803, 0x0202, 0x1001
# A transition's operation group and a selector's choice; a sequence's
# components, an operation group's inputs and a selector's alternatives.
STRONG_INSIDE = (0x1801, 0x0F01)
VECTORS_INSIDE = (PID_COMPONENTS, 0x0B02, 0x0F02)
SF_STRONG, SF_VECTOR, SF_SET = 0x22, 0x32, 0x3A


def props(ole, path):
    data = ole.openstream(path + ["properties"]).read()
    assert data[0] == 0x4C, "little-endian mark"
    (count,) = struct.unpack_from("<H", data, 2)
    off = 4 + 6 * count
    out = {}
    for i in range(count):
        pid, form, size = struct.unpack_from("<HHH", data, 4 + 6 * i)
        out[pid] = (form, data[off:off + size])
        off += size
    return out


def name_of(value):
    return value.decode("utf-16-le").rstrip("\0")


def elements(ole, path, value, is_set):
    coll = name_of(value)
    idx = ole.openstream(path + [coll + " index"]).read()
    count = struct.unpack_from("<I", idx, 0)[0]
    head, entry = (15, 8 + idx[14]) if is_set else (12, 4)
    for i in range(count):
        (key,) = struct.unpack_from("<I", idx, head + i * entry)
        yield path + ["%s{%x}" % (coll, key)]


def child(path, value):
    return path + [name_of(value)]


def umid(b):
    b = bytearray(b)
    b[16:20] = b[16:20][::-1]
    b[20:22] = b[20:22][::-1]
    b[22:24] = b[22:24][::-1]
    return "urn:smpte:umid:" + b.hex()


def segment(ole, path, depth):
    p = props(ole, path)
    cls = CLASSES.get(ole.getclsid(path), ole.getclsid(path))
    length = "%d" % struct.unpack("<q", p[PID_LENGTH][1])[0] if PID_LENGTH in p else "-"
    print("%s%s length %s" % ("  " * depth, cls, length))
    for pid in STRONG_INSIDE:
        if pid in p:
            segment(ole, child(path, p[pid][1]), depth + 1)
    for pid in VECTORS_INSIDE:
        if pid in p:
            for c in elements(ole, path, p[pid][1], False):
                segment(ole, c, depth + 1)


def main(fn):
    ole = olefile.OleFileIO(fn)
    if ole.sectorsize != 512:
        sys.exit("sector size %d" % ole.sectorsize)
    if ole.root.clsid != FILE_KIND:
        sys.exit("root class id " + ole.root.clsid)
    root = props(ole, [])
    header = child([], root[2][1])
    content = child(header, props(ole, header)[0x3B03][1])
    mobs = props(ole, content)[0x1901]
    for mob in elements(ole, content, mobs[1], True):
        p = props(ole, mob)
        cls = CLASSES.get(ole.getclsid(mob), ole.getclsid(mob))
        name = name_of(p[0x4402][1]) if 0x4402 in p else ""
        print('%s %s "%s"' % (cls, umid(p[0x4401][1]), name))
        if 0x4403 not in p:
            continue
        for slot in elements(ole, mob, p[0x4403][1], False):
            s = props(ole, slot)
            sid = struct.unpack("<I", s[0x4801][1])[0]
            phys = struct.unpack("<I", s[0x4804][1])[0] if 0x4804 in s else 0
            rate = "%d/%d" % struct.unpack("<ii", s[0x4B01][1]) if 0x4B01 in s else "-"
            print("  slot %d phys %d rate %s" % (sid, phys, rate))
            if PID_SEGMENT in s:
                segment(ole, child(slot, s[PID_SEGMENT][1]), 2)


if __name__ == "__main__":
    main(sys.argv[1])
