#!/usr/bin/env python3
"""Holds the registry's numberings to their names in the program's sources.

A field of a numbering's type (MediaFile, ...) cannot be compared with, given
or switched on an integer: the compiler refuses it. What is left are the ways
around the type, which this check refuses outside the registry
(mediavocab/codec/MediaCodes.h, MediaRegistry.h):
- a literal made into a value of the type: MediaFileOf(37),
  static_cast<MediaFile>(37), MediaFile{37}, MediaFile(37);
- the code of a value compared with a literal: Code(type) == 37;
- a switch on the code of a value (its cases are then numbers).
A file's own short names of a type (using W = qvn::media::WrapperType;) are
held to the same rules.
An outside number (a file's, a request's, a peer's) becomes a value through
the numbering's conversion (MediaFileOf(code)); tests, fuzz targets,
benchmarks and simulators are left aside.
"""
import os
import re
import sys

import source_check

# The numberings whose fields hold their enumeration, with the aliases code
# spells them by, and the conversion each has from an outside number.
NUMBERINGS = {"MediaFile": ("MediaFile", "MediaFileType"),
              "VideoDataType": ("VideoDataType", "_VideoDataType"),
              "EdlClipEffect": ("EdlClipEffect",),
              "EdlTrackEffect": ("EdlTrackEffect",),
              "CodecMode": ("CodecMode",),
              "MaterialAudioCodec": ("MaterialAudioCodec",),
              "WriterAudioCodec": ("WriterAudioCodec",),
              # the server video codec of a clip record and of what reads or writes one
              "OvxVideoCodec": ("OvxVideoCodec",),
              # the clip codec of the gateway's clip information and of clip link files
              "ClipCodec": ("ClipCodec",),
              # the wrapper of a destination, a profile and a writer's configuration
              "WrapperType": ("WrapperType",)}
CONVERSIONS = {name: name + "Of" for name in NUMBERINGS}
REGISTRY = {"mediavocab/codec/MediaCodes.h", "mediavocab/codec/MediaRegistry.h"}
SKIP_DIRS = {"tests", "fuzz", "bench", "sim", "testsupport", "testdoubles", "build", ".git", "examples"}

LITERAL = r"-?\s*(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*"
CALL = r"(?<![\w.>])Code\((?:[^()]|\([^()]*\))*\)"
COMPARE = r"(?:==|!=|<=|>=|<|>)"


def aliases(text):
    """The short names TEXT declares for each numbering's type."""
    found = {}
    for name, spellings in NUMBERINGS.items():
        types = "|".join(spellings)
        declared = re.findall(r"\busing\s+(\w+)\s*=\s*(?:::)?(?:\w+::)*(?:" + types + r")\s*;", text)
        if declared:
            found[name] = tuple(declared)
    return found


def patterns(extra=None):
    found = []
    for name, spellings in NUMBERINGS.items():
        types = "|".join(spellings + (extra or {}).get(name, ()))
        found.append((re.compile(r"\b" + CONVERSIONS[name] + r"\(\s*" + LITERAL + r"\s*\)"),
                      "a literal made a " + name + " by its conversion"))
        found.append((re.compile(r"static_cast<\s*(?:[\w:]*::)?(?:" + types + r")\s*>\(\s*" + LITERAL + r"\s*\)"),
                      "a literal cast to " + name))
        found.append((re.compile(r"(?<![\w:])(?:[\w]+::)*(?:" + types + r")\s*[({]\s*" + LITERAL + r"\s*[)}]"),
                      "a literal made a " + name))
    found.append((re.compile(CALL + r"\s*" + COMPARE + r"\s*" + LITERAL + r"(?![\w.])"),
                  "a numbering's code compared with a literal"))
    found.append((re.compile(r"(?<![\w.])" + LITERAL + r"\s*" + COMPARE + r"\s*" + CALL),
                  "a numbering's code compared with a literal"))
    found.append((re.compile(r"\bswitch\s*\(\s*" + CALL + r"\s*\)"), "a switch on a numbering's code"))
    return found


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def check(source):
    problems = []
    plain = patterns()
    for root, dirs, files in os.walk(source):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, source).replace(os.sep, "/")
            if rel in REGISTRY:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            lines = text.split("\n")
            extra = aliases(text)
            checks = patterns(extra) if extra else plain
            for number, line in enumerate(lines, 1):
                for pattern, what in checks:
                    if pattern.search(line):
                        problems.append(f"{rel}:{number}: {what}: {line.strip()}")
    return problems


if __name__ == "__main__":
    sys.exit(source_check.run(__doc__, check, "media codes: every value of a converted numbering is named"))
