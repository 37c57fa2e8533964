#!/usr/bin/env python3
"""Checks the names CTest knows the tests of a build by, and the cost table.

usage: check-test-names.py --build DIR --costs FILE

A name must stay the same from build to build and be one word: CTest keeps
each test's cost under its name in a file of space-separated fields, so a name
with a blank (a parameter's printed value: "  # GetParam() = ...", which may
hold raw bytes and addresses) never finds its cost again. Fails on such a
name, on a name given twice, and on a cost line that is not "NAME RUNS
SECONDS". Cost lines naming no test of this build are listed, not failed (a
build may leave some tests out).
"""

import argparse
import re
import subprocess
import sys

LISTED = re.compile(r"^\s*Test\s+#\d+: (.*)$")
PRINTED = re.compile(r"GetParam\(\)|TypeParam =|-byte object <")


def ctest_names(build):
    out = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in map(LISTED.match, out.splitlines()) if m]


def name_faults(names):
    faults = []
    seen = set()
    for name in names:
        if re.search(r"\s", name) or PRINTED.search(name):
            faults.append("name with a blank or a printed parameter: " + name[:160])
        if name in seen:
            faults.append("name given twice: " + name)
        seen.add(name)
    return faults


def cost_faults(lines, names):
    faults, unknown = [], []
    known = set(names)
    for n, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split(" ")
        if len(fields) != 3 or not re.fullmatch(r"\d+", fields[1]) or not re.fullmatch(r"\d+(\.\d+)?", fields[2]):
            faults.append("cost line %d is not NAME RUNS SECONDS: %s" % (n, line[:160]))
        elif fields[0] not in known:
            unknown.append(fields[0])
    return faults, unknown


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--costs", required=True)
    args = ap.parse_args()
    names = ctest_names(args.build)
    with open(args.costs, encoding="utf-8") as f:
        lines = f.read().splitlines()
    faults = name_faults(names)
    more, unknown = cost_faults(lines, names)
    faults += more
    for name in unknown:
        print("cost of a test this build does not have: " + name)
    for fault in faults:
        print("FAIL " + fault)
    if not faults:
        print("test names and cost lines fine")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
