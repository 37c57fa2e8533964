#!/usr/bin/env python3
"""Holds the README's "What Quorvane does not do" to the program.

Fails when
- the section or its table is missing, or a row has not three filled cells
  (what, why, what a user meets);
- a row's last cell names neither a status code ("status 6225") nor a
  setting ('setting "Disable TCPAckFrequency"');
- a status code has no row in the status tables, or the text quoted after it
  is not that row's brief text;
- a setting is named by no source of the program (tests left aside);
- the section speaks of the documents the program was built from.
"""
import os
import re
import sys

import source_check
import xml.etree.ElementTree as ET

HEADING = "## What Quorvane does not do"
STATUS_TABLES = ("jobs/model/data/Vrk_Status.xml", "jobs/model/data/Qvn_Status.xml")
SKIP_DIRS = {"tests", "fuzz", "bench", "sim", "testsupport", "testdoubles", "build", ".git", "examples"}
STATUS = re.compile(r'\bstatus (\d+)(?: "([^"]*)")?')
SETTING = re.compile(r'\bsetting "([^"]+)"')
# A numbered reference into another document ("Clause 12.3"): the section
# speaks in a user's words and stands on its own.
FORBIDDEN = re.compile(r"\b[A-Z][a-z]+ \d+\.\d+\b")


def section_rows(readme):
    lines = readme.splitlines()
    try:
        start = lines.index(HEADING)
    except ValueError:
        return None, []
    body = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        body.append(line)
    rows = []
    for line in body:
        if not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if all(re.fullmatch(r"-+", c) for c in cells):
            continue
        rows.append(cells)
    return "\n".join(body), rows[1:]  # the first row is the header


def status_briefs(source):
    briefs = {}
    for rel in STATUS_TABLES:
        path = os.path.join(source, rel)
        if not os.path.exists(path):
            continue
        for node in ET.parse(path).getroot().iter():
            if node.tag.endswith("Status") and "internalCode" in node.attrib:
                brief = next((c.text or "" for c in node if c.tag.endswith("Brief")), "")
                briefs[int(node.attrib["internalCode"])] = brief
    return briefs


def named_in_sources(source, texts):
    wanted = {t: '"' + t.replace("\\", "\\\\") + '"' for t in texts}
    found = set()
    for root, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for t, literal in wanted.items():
                if literal in text:
                    found.add(t)
        if len(found) == len(wanted):
            break
    return found


def check(source):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        body, rows = section_rows(f.read())
    if body is None:
        return [f'README.md has no section "{HEADING[3:]}"']
    if not rows:
        return ["the section has no table of entries"]
    problems = []
    if m := FORBIDDEN.search(body):
        problems.append(f'the section speaks of "{m.group(0)}"')
    briefs = status_briefs(source)
    settings = {}
    for n, cells in enumerate(rows, 1):
        what = cells[0][:60] if cells else ""
        if len(cells) != 3 or not all(cells):
            problems.append(f"row {n} ({what}): want three filled cells, has {len(cells)}")
            continue
        meets = cells[2]
        codes = STATUS.findall(meets)
        named = SETTING.findall(meets)
        if not codes and not named:
            problems.append(f"row {n} ({what}): names no status code and no setting")
        for code, brief in codes:
            if int(code) not in briefs:
                problems.append(f"row {n} ({what}): status {code} has no row in the status tables")
            elif brief and brief != briefs[int(code)]:
                problems.append(f'row {n} ({what}): status {code} reads "{briefs[int(code)]}", not "{brief}"')
        for s in named:
            settings.setdefault(s, n)
    found = named_in_sources(source, settings)
    for s, n in settings.items():
        if s not in found:
            problems.append(f'row {n}: the program reads no setting "{s}"')
    return problems


def main():
    return source_check.run(__doc__, check, "README: what the program does not do: every row names what a user meets")


if __name__ == "__main__":
    sys.exit(main())
