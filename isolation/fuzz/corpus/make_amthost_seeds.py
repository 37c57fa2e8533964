#!/usr/bin/env python3
"""Seeds of fuzz_amthost_serve: calls of the isolation service in the Thrift
binary protocol as its client sends them, one call a file and one whole
session, so that every operation of the service is reached."""

import os
import struct

STOP, BOOL, I32, STRING = 0, 2, 8, 11


def string(s):
    b = s.encode() if isinstance(s, str) else s
    return struct.pack(">i", len(b)) + b


def call(name, seq, *fields):
    """A CALL message: its arguments as (type, id, value) fields."""
    out = struct.pack(">I", 0x80010001) + string(name) + struct.pack(">i", seq)
    for kind, ident, value in fields:
        out += struct.pack(">bh", kind, ident)
        if kind == I32:
            out += struct.pack(">i", value)
        elif kind == BOOL:
            out += struct.pack(">b", 1 if value else 0)
        else:
            out += string(value)
    return out + struct.pack(">b", STOP)


CALLS = {
    "set_vrk_file_path": call("SetVrkFilePath", 1, (STRING, 1, "/media/share/clip01.mxf")),
    "create_amt_track": call("CreateAmtTrack", 2, (I32, 1, 1), (I32, 2, 1)),
    "close_amt_track": call("CloseAmtTrack", 3, (I32, 1, 1)),
    "get_mob_ids": call("GetMobIDs", 4),
    "create_mob_ids": call("CreateMobIDs", 5),
    "get_updated_aaf": call("GetUpdatedAaf", 6, (BOOL, 1, True)),
    "get_amt_version": call("GetAmtVersion", 7),
    "create_amt_interplay_clip": call("CreateAmtInterplayClip", 8, *[(STRING, i, v) for i, v in enumerate(
        ["/media/share/clip01", "<MediaProperties/>", "<ExternalMediaProperties/>", "060a2b34", "060a2b35",
         "http://127.0.0.1:8080/services", "interplay://ws/clip01", "user", "secret", "/media/share", "25"], 1)]),
}
SESSION = (call("GetAmtVersion", 1) + call("SetVrkFilePath", 2, (STRING, 1, "/media/share/clip01.mxf")) +
           CALLS["create_amt_interplay_clip"] +
           call("CreateMobIDs", 3) + call("CreateAmtTrack", 4, (I32, 1, 1), (I32, 2, 1)) +
           call("WriteAmtTrackSample", 5, (I32, 1, 1), (STRING, 2, bytes(64))) +
           call("GetAmtFileSpecification", 6, (I32, 1, 1), (I32, 2, 1)) + call("GetMobIDs", 7) +
           call("CloseAmtTrack", 8, (I32, 1, 1)) + call("GetUpdatedAaf", 9, (BOOL, 1, True)) + call("CloseAmtFile", 10))

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "amthost_serve")
for name, data in list(CALLS.items()) + [("session", SESSION)]:
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
