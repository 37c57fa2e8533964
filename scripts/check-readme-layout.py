#!/usr/bin/env python3
"""Holds the README's layout table to the tree and to scripts/layers.txt.

Fails when a top-level folder of the tree has no row, when a row names a
folder that does not exist, or when a row stands before one of a lower layer
(a row's layer is that of the longest layers.txt folder holding it; test
folders come after every layer, folders without an entry last).
"""
import os
import sys

import source_check

TEST_LAYER = 1000.0
NO_LAYER = 2000.0
HEADER = "| folder | what it holds | target |"
IGNORED = {".git", "build"}


def read_layers(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) < 3 or words[0] == "testdirs":
                continue
            layer = TEST_LAYER if words[0] == "test" else float(words[0])
            entries += [(folder.strip("/"), layer) for folder in words[2:]]
    return entries


def layer_of(folder, entries):
    best, layer = -1, NO_LAYER
    for f, l in entries:
        if (folder == f or folder.startswith(f + "/")) and len(f) > best:
            best, layer = len(f), l
    return layer


def table_folders(readme):
    lines = readme.splitlines()
    start = lines.index(HEADER)
    folders = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cell = line.split("|")[1].strip()
        folders.append(cell.strip("`").rstrip("/"))
    return folders


def check(source):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    if HEADER not in readme.splitlines():
        return ["README.md has no layout table"]
    entries = read_layers(os.path.join(source, "scripts", "layers.txt"))
    folders = table_folders(readme)
    problems = []
    for folder in folders:
        if not os.path.isdir(os.path.join(source, folder)):
            problems.append(f"row {folder}/: no such folder")
    listed = set(folders)
    for name in sorted(os.listdir(source)):
        if os.path.isdir(os.path.join(source, name)) and name not in IGNORED and name not in listed:
            if not any(f.startswith(name + "/") for f in listed):
                problems.append(f"folder {name}/ has no row")
    previous = None
    for folder in folders:
        layer = layer_of(folder, entries)
        if previous and layer < previous[1]:
            problems.append(f"row {folder}/ (layer {layer:g}) stands after {previous[0]}/ (layer {previous[1]:g})")
        if not previous or layer >= previous[1]:
            previous = (folder, layer)
    return problems


def main():
    return source_check.run(__doc__, check, "README: the layout table follows the layers and lists every top-level folder")


if __name__ == "__main__":
    sys.exit(main())
