#!/usr/bin/env python3
"""Checks the dynamic symbols of every shared library and plug-in of a build.

usage: check-symbols.py MANIFEST

MANIFEST (written by the build, symbol-boundaries.txt) has one line per
shared library or plug-in: target name, kind ("library" or "plugin"), file,
then the regular expressions (tab-separated) of what it may export, over
demangled names. A defined dynamic symbol passes when, with any "typeinfo
for" / "vtable for" / thunk prefix taken off, it matches one of them. In a
library, instantiations of the C++ library's own templates (std::,
__gnu_cxx::) pass unless they name a type of one of the static libraries
(those would carry that library's code out of the module), and so does the
run-time type data of a class of another library. A plug-in exports its
entry points and nothing else. The linker's own symbols (_init, _fini,
_edata...) always pass. A library without patterns fails: every deliverable
states its interface.
"""

import re
import subprocess
import sys

PREFIXES = re.compile(
    r"^(typeinfo for |typeinfo name for |vtable for |VTT for |construction vtable for |"
    r"guard variable for |non-virtual thunk to |virtual thunk to |covariant return thunk to |"
    r"reference temporary #\d+ for |TLS init function for |TLS wrapper function for )+")
LINKER = {"_init", "_fini", "_edata", "_end", "__bss_start"}
# What clang's sanitizers add to every module: the coverage sections' bounds
# (libFuzzer's instrumentation) and the run-time type data of function types
# that UBSan's function check compares (typeinfo of "R (Args...)", plain or
# behind pointers and qualifiers).
SANITIZER = re.compile(r"^(__(start|stop)___sancov_\w+|_ZT[IS][PKRV]*F)")
# Mangled prefixes of the C++ library's namespaces (std:: and its
# abbreviations, __gnu_cxx::, __cxxabiv1::), also inside typeinfo/vtable names.
STD_MANGLED = re.compile(r"^_Z(T[VISTH]|GV|TW)?Z?N?[KVR]*(S[tabsiod]|9__gnu_cxx|10__cxxabiv1)")
# Run-time type data of a class: emitted by every module that uses a class
# without a key function, so it passes when the class belongs to any shared
# library of the build.
RTTI = re.compile(r"^(typeinfo for |typeinfo name for |vtable for |VTT for )")
# Names owned by the static libraries of the tree: none of them may leave a
# shared library, not even inside a standard template.
STATIC_NAMES = re.compile(r"\b(VrkTbx|xmlpp|qvn|log4cxx|CTimeCode|CDateTimeCode|CTBX\w*|TBX\w*)\b")


def dynamic_symbols(path):
    """(mangled, demangled) of every defined dynamic symbol of PATH."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    mangled = [line.split()[-1] for line in out.splitlines() if line.strip()]
    mangled = [m.split("@")[0] for m in mangled]
    # AddressSanitizer's one-definition-rule markers name the global they
    # guard: check the global itself.
    mangled = [m[len("__odr_asan."):] if m.startswith("__odr_asan.") else m for m in mangled]
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    return list(zip(mangled, demangled))


def strip_return_type(name):
    """NAME without the return type that demangled template functions carry."""
    depth = 0
    cut = 0
    i = 0
    while i < len(name):
        if name.startswith("operator", i):
            # operator<, operator(), operator<< ...: not brackets
            i += len("operator")
            if name.startswith("()", i):
                i += 2
            while i < len(name) and name[i] in "<>=!+-*/%&|^~[],":
                i += 1
            continue
        c = name[i]
        if c in "<(":
            if c == "(" and depth == 0:
                break
            depth += 1
        elif c in ">)":
            depth -= 1
        elif c == " " and depth == 0:
            cut = i + 1
        i += 1
    return name[cut:]


def offending(path, kind, patterns, everyone):
    bad = []
    for mangled, name in dynamic_symbols(path):
        if mangled in LINKER or SANITIZER.match(mangled):
            continue
        plain = strip_return_type(PREFIXES.sub("", name))
        if any(p.search(plain) for p in patterns):
            continue
        if kind == "plugin":
            bad.append(name)
            continue
        if RTTI.match(name) and any(p.search(plain) for p in everyone):
            continue
        if STD_MANGLED.match(mangled) and not STATIC_NAMES.search(name):
            continue
        bad.append(name)
    return bad


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    failed = 0
    checked = 0
    libraries = []
    with open(sys.argv[1], encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if not fields[0]:
                continue
            if len(fields) < 3 or fields[1] not in ("library", "plugin"):
                sys.exit(f"{sys.argv[1]}: want 'target, library or plugin, file, patterns': {line.strip()}")
            libraries.append((fields[0], fields[1], fields[2], [re.compile(p) for p in fields[3:] if p]))
    everyone = [p for _, _, _, patterns in libraries for p in patterns]
    if not libraries:
        print("symbol boundaries: no shared library in the build manifest")
        sys.exit(1)
    for target, kind, path, patterns in libraries:
        checked += 1
        if not patterns:
            print(f"{target}: no export patterns (call qvn_export_patterns in its CMakeLists.txt)")
            failed += 1
            continue
        bad = offending(path, kind, patterns, everyone)
        if bad:
            failed += 1
            what = "its entry points" if kind == "plugin" else "its interface"
            print(f"{target}: {len(bad)} symbols exported outside {what}:")
            for name in sorted(bad)[:50]:
                print(f"  {name}")
            if len(bad) > 50:
                print(f"  ... and {len(bad) - 50} more")
        else:
            print(f"{target}: ok")
    print(f"symbol boundaries: {checked} shared libraries and plug-ins, {failed} failing")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
