#!/usr/bin/env python3
"""Holds the target quorvane_runtime against what the program opens and starts.

Fails when
- a module of the build's plug-in folder is not part of quorvane_runtime (a
  run.sh build would lack it);
- production code names a module ("<name>.dll") that quorvane_runtime does not
  build and that is not one of the outside libraries listed below;
- a program the code starts (amthost, the media tool) is missing from it.
"""
import argparse
import os
import re
import sys

# Libraries the program opens when a site installs them, not built by this
# tree; names lower case, without ".dll".
OUTSIDE = {
    # the editing suite's database, the AAF library, the directory library
    "velmacutdb", "aafcoapi", "rovevodir",
    # the maker's encoder libraries, loaded when present
    "vrkimxencoder", "vrkdvencoder", "vrkdnxhdencoder", "enc_dnxhd", "enc_dvsd", "enc_imx",
    # the graphics link effect, which needs its vendor's SDK
    "vizlink",
}
# Placeholders in texts and messages, not modules.
NOT_MODULES = {"", "x"}
PROGRAMS = {"Quorvane", "qvnreg", "qvnprotect", "amthost", "fluxbench", "qvn_symbolizer"}
SKIP_DIRS = {"tests", "fuzz", "bench", "sim", "testsupport", "testdoubles", "build", ".git"}
DLL = re.compile(r'"([A-Za-z0-9_./\\-]*?)\.dll"', re.IGNORECASE)


def read_manifest(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, file = line.split("\t", 1)
                rows[name] = file
    return rows


def plugin_folder_modules(build):
    """Modules the build put into its plug-in folder, from the symbol manifest."""
    folder = os.path.join(os.path.abspath(build), "qvn_lib", "plugins")
    found = {}
    with open(os.path.join(build, "symbol-boundaries.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 2 and os.path.dirname(os.path.abspath(parts[1])) == folder:
                found[parts[0]] = parts[1]
    return found


def named_modules(source):
    """(module stem, file) for every "<name>.dll" literal of production code."""
    for top, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(top, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in DLL.finditer(text):
                stem = re.split(r"[\\/]", m.group(1))[-1].lower()
                yield stem, os.path.relpath(path, source)


def check(source, build):
    runtime = read_manifest(os.path.join(build, "runtime-targets.txt"))
    stems = {os.path.splitext(os.path.basename(f))[0].lower() for f in runtime.values()}
    problems = []
    for name in sorted(PROGRAMS - set(runtime)):
        problems.append(f"program {name} is not part of quorvane_runtime")
    for name, file in sorted(plugin_folder_modules(build).items()):
        if name not in runtime:
            problems.append(f"{file}: module {name} of the plug-in folder is not part of quorvane_runtime")
    seen = set()
    for stem, where in named_modules(source):
        if stem in NOT_MODULES or stem in OUTSIDE or stem in stems or (stem, where) in seen:
            continue
        seen.add((stem, where))
        problems.append(f"{where}: names {stem}.dll, which quorvane_runtime does not build")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    problems = check(args.source, args.build)
    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print("runtime closure: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
