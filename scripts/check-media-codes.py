#!/usr/bin/env python3
"""Holds the registry's numberings to their names in the program's sources.

A field of a numbering's type (MediaFile, ...) cannot be compared with, given
or switched on an integer: the compiler refuses it. What is left are the ways
around the type, which this check refuses outside the registry
(mediavocab/codec/MediaCodes.h, MediaRegistry.h):
- a literal made into a value of the type: MediaFileOf(37),
  static_cast<MediaFile>(37), MediaFile{37}, MediaFile(37), also under a
  name a file gives the type (using C = MediaFile; C{37}) or a header it
  includes gives it;
- the code of a value compared with a literal: Code(type) == 37;
- a switch on the code of a value (its cases are then numbers);
- one numbering's code made a value of another: OvxVideoCodecOf(Code(type)),
  static_cast<ClipCodec>(Code(codec)); only the registry's named conversions
  (and those of mediavocab/clipinfo/ClipCodes.cpp) carry a code across.
The job types, editing-system kinds and job events are numberings too.
An outside number (a file's, a request's, a peer's) becomes a value through
the numbering's conversion (MediaFileOf(code)); tests, fuzz targets,
benchmarks and simulators are left aside.
A numbering is spelled by its own name everywhere, tests too: an alias of
its type under another name (using C = OvxVideoCodec; typedef) or its
enumerators made bare (using enum) is refused, as the numberings share
enumerator names with different codes (kDnxhd is 5 and 14) and a line copied
from a file with one alias to a file with another changes its number. The
data readers' MediaFileType and _VideoDataType are the names of their
interface.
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
              "WrapperType": ("WrapperType",),
              # the picture format an edit is rendered in (mediavocab/codec/EditPictureFormat.h)
              "EditPictureFormat": ("EditPictureFormat",),
              # a picture's resolution code: a reader's, a profile's target (mediavocab/codec/ResolutionCode.h)
              "ResolutionCode": ("ResolutionCode",),
              # a clip record's video standard, its 5 a proxy (mediavocab/codec/VideoStandard.h)
              "VideoStandard": ("VideoStandard",),
              # the kind of a job, of the editing system a destination is referenced in, and the
              # progress events of a job (mediavocab/codes/)
              "QvnJobType": ("QvnJobType",),
              "NleKind": ("NleKind",),
              "JobEvent": ("JobEvent",)}
CONVERSIONS = {name: name + "Of" for name in NUMBERINGS}
# Int fields that still hold a numbering's code (the clip information's
# compression type, as its block files store it; the default job type, as the
# settings store it), with the file of the record that resets it: a literal
# compared with or assigned to one is refused too.
CODE_FIELDS = {"m_nCompressionType": ("OvxVideoCodec", "mediavocab/clipmeta/info/VrkMXFInfo.cpp"),
               "defaultJobType": ("QvnJobType", "qvn_lib/core/DropJobSettings.cpp")}
# Int fields that hold a numbering's code with literals still compared and set
# (the clip record's video standard): only another numbering crossing into or
# out of one is refused, as it is between the typed numberings.
CROSSED_FIELDS = {"m_nVideoStandard": "VideoStandard"}
REGISTRY = {"mediavocab/codec/MediaCodes.h", "mediavocab/codec/MediaRegistry.h", "mediavocab/codes/QvnJobType.h",
            "mediavocab/codes/NleKind.h", "mediavocab/codes/JobEvent.h"}
SKIP_DIRS = {"tests", "fuzz", "bench", "sim", "testsupport", "testdoubles", "build", ".git", "examples"}
# Held to the alias rule only.
ALIAS_ONLY_DIRS = SKIP_DIRS - {"build", ".git"}
# Where one numbering's code may become another's: the registry and the clip
# information's conversions.
CROSS_CONVERSIONS = REGISTRY | {"mediavocab/clipinfo/ClipCodes.cpp"}

LITERAL = r"-?\s*(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*"
CALL = r"(?<![\w.>])Code\((?:[^()]|\([^()]*\))*\)"
COMPARE = r"(?:==|!=|<=|>=|<|>)"


def patterns():
    found = []
    for name, spellings in NUMBERINGS.items():
        types = "|".join(spellings)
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
    found.append((re.compile(r"\bswitch\s*\(\s*(?:\w+::)*" + CALL + r"\s*\)"), "a switch on a numbering's code"))
    return found


def cross_patterns():
    """One numbering's code made a value of another outside the named
    conversions: XOf(Code(y)), static_cast<X>(Code(y)), X{Code(y)}."""
    found = []
    code = r"(?:[\w]+::)*Code\("
    for name, spellings in NUMBERINGS.items():
        types = "|".join(spellings)
        what = "a numbering's code made a " + name + " outside the registry's conversions"
        found.append((re.compile(r"\b" + CONVERSIONS[name] + r"\(\s*" + code), what))
        found.append((re.compile(r"static_cast<\s*(?:[\w:]*::)?(?:" + types + r")\s*>\(\s*" + code), what))
        found.append((re.compile(r"(?<![\w:])(?:[\w]+::)*(?:" + types + r")\s*[({]\s*" + code), what))
    return found


def crossed_field_patterns():
    """Another numbering's code given to a CROSSED_FIELDS field: a resolution
    field's (m_nVideoStandard = Code(video.resolution)) or another
    numbering's name (Code(ResolutionCode::kLow625)); or the field made a
    value of another numbering (ResolutionCodeOf(info.m_nVideoStandard))."""
    found = []
    for field, name in CROSSED_FIELDS.items():
        others = [n for n in NUMBERINGS if n != name]
        types = "|".join(t for n in others for t in NUMBERINGS[n])
        found.append((re.compile(r"\b" + field + r"\s*=(?!=)\s*(?:[\w]+::)*Code\(\s*(?:[\w\]\[()]+(?:\.|->))*"
                                 r"(?:\w*[rR]esolution\b|(?:[\w]+::)*(?:" + types + r")::)"),
                      "another numbering's code made " + field + " (a " + name + "'s code)"))
        conversions = "|".join(CONVERSIONS[n] for n in others)
        found.append((re.compile(r"\b(?:" + conversions + r")\((?:[^()]|\([^()]*\))*\b" + field + r"\b"),
                      field + " (a " + name + "'s code) made another numbering's value"))
    return found


def field_patterns(rel):
    """A literal compared with or assigned to an int field of CODE_FIELDS,
    outside the file of the record that owns it."""
    found = []
    for field, (name, owner) in CODE_FIELDS.items():
        if rel == owner:
            continue
        what = "a literal compared with or assigned to " + field + " (a " + name + "'s code)"
        found.append((re.compile(r"\b" + field + r"\s*(?:" + COMPARE + r"|(?<![=!<>])=(?!=))\s*" + LITERAL + r"(?![\w.])"),
                      what))
        found.append((re.compile(r"(?<![\w.])" + LITERAL + r"\s*" + COMPARE + r"\s*(?:[\w\]\[()]+(?:\.|->))*" + field + r"\b"),
                      what))
    return found


ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:[\w:]*::)?(\w+)\s*;|\btypedef\s+(?:[\w:]*::)?(\w+)\s+(\w+)\s*;")


def aliases(text):
    """A file's own names for numberings' types, as (name, numbering) pairs,
    and every name the file gives a type."""
    found = []
    declared = set()
    for m in ALIAS.finditer(text):
        alias, target = (m.group(1), m.group(2)) if m.group(1) else (m.group(4), m.group(3))
        declared.add(alias)
        for name, spellings in NUMBERINGS.items():
            if target in spellings and alias not in spellings and (alias, name) not in found:
                found.append((alias, name))
    return found, declared


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def alias_patterns(pairs):
    """The ways around a numbering's type under a file's own name for it
    (`using C = qvn::media::OvxVideoCodec;`, then `static_cast<C>(5)`), or a
    header's it includes (`using FileType = qvn::media::MediaFile;`)."""
    found = []
    for alias, name in pairs:
        found.append((re.compile(r"static_cast<\s*(?:[\w:]*::)?" + alias + r"\s*>\(\s*" + LITERAL + r"\s*\)"),
                      "a literal cast to " + name + " (as " + alias + ")"))
        found.append((re.compile(r"(?<![\w:.>])(?:\w+::)*" + alias + r"\s*[({]\s*" + LITERAL + r"\s*[)}]"),
                      "a literal made a " + name + " (as " + alias + ")"))
    return found


USING_ENUM = re.compile(r"\busing\s+enum\s+(?:[\w:]*::)?(\w+)\s*;")


def alias_problems(rel, text):
    """A numbering's type under a name other than its own, or its enumerators
    made bare."""
    problems = []
    for number, line in enumerate(text.split("\n"), 1):
        for m in ALIAS.finditer(line):
            alias, target = (m.group(1), m.group(2)) if m.group(1) else (m.group(4), m.group(3))
            for name, spellings in NUMBERINGS.items():
                if target in spellings and alias not in spellings:
                    problems.append(f"{rel}:{number}: {name} under another name ({alias}): {line.strip()}")
        for m in USING_ENUM.finditer(line):
            for name, spellings in NUMBERINGS.items():
                if m.group(1) in spellings:
                    problems.append(f"{rel}:{number}: {name}'s enumerators made bare (using enum): {line.strip()}")
    return problems


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def check(source):
    problems = []
    checks = patterns()
    crossing = cross_patterns()
    texts = {}
    includes = {}
    for root, dirs, files in os.walk(source):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS - ALIAS_ONLY_DIRS)
        held = not any(part in ALIAS_ONLY_DIRS for part in os.path.relpath(root, source).split(os.sep))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, source).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                raw = f.read()
            text = strip_comments(raw)
            if rel not in REGISTRY:
                problems.extend(alias_problems(rel, text))
            if not held:
                continue
            texts[rel] = text
            includes[rel] = INCLUDE.findall(raw)
    # A header's names for a type hold in every file that includes it.
    own = {rel: aliases(text) for rel, text in texts.items()}
    seen_names = {}

    def names(rel, visiting):
        if rel in seen_names:
            return seen_names[rel]
        if rel in visiting:
            return []
        visiting.add(rel)
        found, declared = own[rel]
        found = list(found)
        for inc in includes[rel]:
            for pair in names(inc, visiting) if inc in texts else []:
                # a name the file gives another type of its own is not the header's
                if pair not in found and (pair[0] not in declared or pair in own[rel][0]):
                    found.append(pair)
        visiting.discard(rel)
        seen_names[rel] = found
        return found

    for rel in sorted(texts):
        if rel in REGISTRY:
            continue
        file_checks = checks + alias_patterns(names(rel, set())) + field_patterns(rel)
        if rel not in CROSS_CONVERSIONS:
            file_checks = file_checks + crossing + crossed_field_patterns()
        for number, line in enumerate(texts[rel].split("\n"), 1):
            for pattern, what in file_checks:
                if pattern.search(line):
                    problems.append(f"{rel}:{number}: {what}: {line.strip()}")
    return sorted(problems, key=lambda p: (p.split(":")[0], int(p.split(":")[1])))


if __name__ == "__main__":
    sys.exit(source_check.run(__doc__, check, "media codes: every value of a converted numbering is named"))
