#!/usr/bin/env python3
"""Checks the layer order of the tree: no library includes or links a higher one.

usage: check-layers.py --source DIR [--build DIR] [--table FILE]

The table (scripts/layers.txt) gives each library folder its layer. Every
#include of every source file of the tree is resolved to the file it names
(relative to the top of the tree, then to the including file's folder; a
generated "<target>_export.h" belongs to its target's folder, another
generated header to the folder its path names) and checked:
the included entry must sit on the same or a lower layer. Test code (below a
folder named on the table's "testdirs" line) takes the layer of the entry that
holds it and may also include the test-only entries; other code may not. With
--build, the link dependencies the build wrote (layer-links.txt) are checked
the same way. Also a breach:
- a folder of non-test sources that no entry holds;
- an entry whose folder is not on or below QVN_FOLDERS of DIR/CMakeLists.txt;
- entries that use each other, directly or round a longer cycle, whatever
  their layers (test code does not count);
- a folder of QVN_FOLDERS (lowest first) whose code uses one listed after it
  (test code does not count), unless the user is an entry declared above its
  folder's own layer (a program inside a folder of libraries): the list is
  the order of the layers, and of the folders of one layer as they use each
  other;
- a thread of its own (std::thread, std::jthread, boost::thread) outside
  platform/ in code other than test code: qvn::platform::Thread is the one
  thread type, with the crash handler's stack and a stop token;
- a rename (rename, renameat, renameat2, std::filesystem::rename, a call of
  qvn::platform::RenameBelowRoot) in code
  other than test code and the test-only entries, except as many as
  file-moves.txt beside the table allows the file ("<file> <count>"): the
  helper that replaces a file (platform/fdio/replace_file.h) and the true
  moves of a file to another name; a line that allows more than its file
  holds is a breach too, so that the list stays exact;
- a plain file call (POSIX open, fopen, std::ofstream, create_directories,
  remove/remove_all of std::filesystem or the C library, unlink, unlinkat)
  in code other than test code and the test-only entries, outside the files
  own-files.txt beside the table names: a job's files are opened, made and
  removed through the file layer (platform/paths/below_root.h); the list
  holds the program's own files (logs, status CSV, settings, dumps, the
  tools) and the layer itself; a listed file that holds no plain call is a
  breach too.
Exits 1 on any breach.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_EXT = (".h", ".hpp", ".hh", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")
SKIP_TOP = {"build", ".git", ".ci", "cmake", "scripts"}
TEST_LAYER = "test"


class Table:
    def __init__(self, path):
        self.entries = []  # (folder, layer, name), longest folder first
        self.testdirs = set()
        self.moves = {}  # file -> renames allowed in it
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                if words[0] == "testdirs":
                    self.testdirs.update(words[1:])
                    continue
                if len(words) < 3:
                    sys.exit(f"{path}:{number}: want '<layer> <name> <folder>...'")
                layer = words[0] if words[0] == TEST_LAYER else float(words[0])
                for folder in words[2:]:
                    self.entries.append((folder.strip("/"), layer, words[1]))
        self.entries.sort(key=lambda e: -len(e[0]))
        self.own = {}  # file -> line of own-files.txt
        own = os.path.join(os.path.dirname(path), "own-files.txt")
        if os.path.exists(own):
            with open(own, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    words = line.split("#", 1)[0].split()
                    if not words:
                        continue
                    if len(words) != 1:
                        sys.exit(f"{own}:{number}: want '<file>'")
                    self.own[words[0].strip("/")] = number
        moves = os.path.join(os.path.dirname(path), "file-moves.txt")
        if os.path.exists(moves):
            with open(moves, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    words = line.split("#", 1)[0].split()
                    if not words:
                        continue
                    if len(words) != 2 or not words[1].isdigit():
                        sys.exit(f"{moves}:{number}: want '<file> <count>'")
                    self.moves[words[0].strip("/")] = int(words[1])

    def entry_of(self, rel):
        """(folder, layer) of the tree-relative path REL, or None."""
        for folder, layer, _ in self.entries:
            if rel == folder or rel.startswith(folder + "/"):
                return folder, layer
        return None

    def is_test_code(self, rel):
        return any(part in self.testdirs for part in rel.split("/")[:-1])


def may_use(table, user_rel, user, used):
    """Whether code at USER_REL (entry USER) may include or link entry USED."""
    (ufolder, ulayer), (dfolder, dlayer) = user, used
    if ufolder == dfolder:
        return True
    if dlayer == TEST_LAYER:
        return ulayer == TEST_LAYER or table.is_test_code(user_rel)
    if ulayer == TEST_LAYER:
        return True
    return dlayer <= ulayer


def describe(entry):
    folder, layer = entry
    return f"{folder}/ (layer {layer if layer == TEST_LAYER else f'{layer:g}'})"


def source_files(top):
    for dirpath, dirnames, filenames in os.walk(top):
        rel_dir = os.path.relpath(dirpath, top)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIP_TOP and not d.startswith(".")]
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXT):
                rel = os.path.normpath(os.path.join(rel_dir, name))
                yield rel


def read_targets(build):
    """target -> tree-relative source folder, and (target, place, links) of each."""
    folders, links = {}, []
    path = os.path.join(build, "layer-links.txt")
    if not os.path.exists(path):
        sys.exit(f"{path} is missing: configure the build first")
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            folders[fields[0]] = fields[1]
            links.append((fields[0], fields[2], [d for d in fields[3:] if d]))
    return folders, links


THREAD_OF_ITS_OWN = re.compile(
    r"\bstd\s*::\s*j?thread\b(?!\s*::\s*(hardware_concurrency|id)\b)"
    r"|\bboost\s*(::|/)\s*thread"
    r"|\bstd\s*::\s*async\s*\(\s*(std\s*::\s*)?launch\s*::\s*async"
    r"|\bpthread_create\s*\(")
THREAD_HOME = "platform"

# A call of the rename below the root counts as a rename of its caller; its
# own declaration and definition do not.
RENAME = re.compile(r"\brename(at2?)?\s*\(|(?<!int )\bRenameBelowRoot\s*\(")
STRING_LITERAL = re.compile(r'"(\\.|[^"\\])*"')

# Plain file calls: POSIX open (told from a member "open" by its O_ flags on
# the line), fopen, std::ofstream, create_directories, remove and remove_all
# of std::filesystem (or the C library's remove of one argument), unlink.
PLAIN_FILE_CALLS = [
    ("open", re.compile(r"(?<![\w.>:])(::\s*)?open\s*\((?=.*\bO_(RDONLY|WRONLY|RDWR|PATH|CREAT)\b)")),
    ("fopen", re.compile(r"(?<![\w.>])(::\s*|std\s*::\s*)?fopen\s*\(")),
    ("std::ofstream", re.compile(r"\bstd\s*::\s*ofstream\b")),
    ("create_directories", re.compile(r"(?<![\w.>])(\w+\s*::\s*)*create_directories\s*\(")),
    ("remove_all", re.compile(r"(?<![\w.>])(\w+\s*::\s*)*remove_all\s*\(")),
    ("remove", re.compile(r"\b(filesystem|fs|stdfs)\s*::\s*remove\s*\("
                          r"|(?<![\w.>])(::|std\s*::)\s*remove\s*\((?![^()]*(\([^()]*\))?[^()]*,)")),
    ("unlink", re.compile(r"(?<![\w.>])(::\s*)?unlink(at)?\s*\(")),
]


def known_folders(top):
    """The folders of QVN_FOLDERS in TOP/CMakeLists.txt."""
    path = os.path.join(top, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        sys.exit(f"{path} is missing: the tree's folders (QVN_FOLDERS) are listed there")
    m = re.search(r"set\(\s*QVN_FOLDERS\b([^)]*)\)", re.sub(r"#[^\n]*", "", text))
    if m is None:
        sys.exit(f"{path}: no set(QVN_FOLDERS ...)")
    return [w.strip("/") for w in m.group(1).split()]


def cycles(edges):
    """The strongly connected groups of more than one entry of EDGES
    ({(user, used): witness}), each as a closed path through the group."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def connect(v):
        # iterative Tarjan: deep trees must not hit the recursion limit
        work = [(v, iter(sorted(graph[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                if len(group) > 1:
                    groups.append(set(group))

    for v in sorted(graph):
        if v not in index:
            connect(v)

    paths = []
    for group in groups:
        # the shortest way back to the group's first entry
        first = min(group)
        previous, frontier = {first: None}, [first]
        found = None
        while frontier and found is None:
            nxt = []
            for a in frontier:
                for b in sorted(graph[a] & group):
                    if b == first:
                        found = a
                        break
                    if b not in previous:
                        previous[b] = a
                        nxt.append(b)
                if found is not None:
                    break
            frontier = nxt
        path = [first]
        node = found
        while node is not None and node != first:
            path.insert(1, node)
            node = previous[node]
        path.append(first)
        paths.append(path)
    return sorted(paths)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build")
    parser.add_argument("--table")
    args = parser.parse_args()
    top = os.path.abspath(args.source)
    table = Table(args.table or os.path.join(top, "scripts", "layers.txt"))
    folders, links = read_targets(args.build) if args.build else ({}, [])
    export_headers = {f"{t}_export.h": d for t, d in folders.items()}

    breaches = []
    known = known_folders(top)
    for folder in known:
        if not os.path.isdir(os.path.join(top, folder)):
            breaches.append(f"CMakeLists.txt: QVN_FOLDERS names {folder}/, which does not exist")
    for folder in sorted({e[0] for e in table.entries}):
        if not os.path.isdir(os.path.join(top, folder)):
            breaches.append(f"layers.txt: {folder}/ does not exist")
        elif not any(folder == k or folder.startswith(k + "/") for k in known):
            breaches.append(f"layers.txt: {folder}/ is not on or below a folder of QVN_FOLDERS")

    unlisted = set()
    renames = {}  # file -> lines that rename
    plain = {}  # file -> (line, call) of its plain file calls
    edges = {}  # (user folder, used folder) -> where, non-test code only
    files = 0
    for rel in source_files(top):
        user = table.entry_of(rel)
        test_code = table.is_test_code(rel)
        if user is None:
            if not test_code:
                unlisted.add(os.path.dirname(rel) or ".")
            continue
        files += 1
        check_threads = not test_code and rel.split("/")[0] != THREAD_HOME
        check_renames = not test_code and user[1] != TEST_LAYER
        check_files = check_renames
        with open(os.path.join(top, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if check_threads and THREAD_OF_ITS_OWN.search(line.split("//", 1)[0]):
                    breaches.append(f"{rel}:{number}: a thread of its own: use qvn::platform::Thread "
                                    "(platform/win32/Thread.h)")
                code = STRING_LITERAL.sub('""', line).split("//", 1)[0]
                if check_renames and RENAME.search(code):
                    renames.setdefault(rel, []).append(number)
                if check_files:
                    for what, pattern in PLAIN_FILE_CALLS:
                        if pattern.search(code):
                            plain.setdefault(rel, []).append((number, what))
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(2)
                target_rel = None
                if os.path.exists(os.path.join(top, name)):
                    target_rel = os.path.normpath(name)
                elif m.group(1) == '"' and os.path.exists(os.path.join(top, os.path.dirname(rel), name)):
                    target_rel = os.path.normpath(os.path.join(os.path.dirname(rel), name))
                elif name in export_headers:
                    target_rel = export_headers[name] + "/" + name
                elif table.entry_of(name) is not None:
                    # generated into the build tree (protoc, soapcpp2): the
                    # path still says whose it is
                    target_rel = os.path.normpath(name)
                if target_rel is None:
                    continue
                used = table.entry_of(target_rel)
                if used is None:
                    continue
                if not test_code and used[0] != user[0]:
                    edges.setdefault((user[0], used[0]), f"{rel}:{number} includes \"{name}\"")
                if may_use(table, rel, user, used):
                    continue
                breaches.append(f"{rel}:{number}: includes \"{name}\": {describe(user)} may not use {describe(used)}")

    for folder in sorted(unlisted):
        breaches.append(f"{folder}/: holds sources of no entry: give it a line in layers.txt")

    for rel in sorted(set(renames) | set(table.moves)):
        found, allowed = renames.get(rel, []), table.moves.get(rel, 0)
        if len(found) > allowed and not allowed:
            for number in found:
                breaches.append(f"{rel}:{number}: a rename: replace a file with qvn::platform::ReplaceFile "
                                "(platform/fdio/replace_file.h); a true move needs its line in file-moves.txt")
        elif len(found) > allowed:
            lines = ", ".join(str(n) for n in found)
            breaches.append(f"{rel}: {len(found)} renames (lines {lines}), file-moves.txt allows {allowed}")
        elif len(found) < allowed:
            breaches.append(f"file-moves.txt: {rel} {allowed}, but it holds {len(found)}")

    for rel in sorted(set(plain) | set(table.own)):
        if rel not in table.own:
            for number, what in plain[rel]:
                breaches.append(f"{rel}:{number}: a plain file call ({what}): a job's file goes through the file "
                                "layer (platform/paths/below_root.h); a file of the program's own needs its line "
                                "in own-files.txt")
        elif rel not in plain:
            breaches.append(f"own-files.txt:{table.own[rel]}: {rel} holds no plain file call")

    for target, user_rel, deps in links:
        user = table.entry_of(user_rel)
        if user is None:
            continue
        for dep in deps:
            dep = re.sub(r"^\$<(LINK_ONLY|TARGET_FILE|TARGET_LINKER_FILE):([^>]+)>$", r"\2", dep)
            if dep not in folders:
                continue
            used = table.entry_of(folders[dep])
            if used is None:
                continue
            if not table.is_test_code(user_rel) and used[0] != user[0]:
                edges.setdefault((user[0], used[0]), f"{target} links {dep}")
            if may_use(table, user_rel, user, used):
                continue
            breaches.append(f"{target} ({folders[target]}/) links {dep}: {describe(user)} may not use {describe(used)}")

    def top_of(folder):
        tops = [k for k in known if folder == k or folder.startswith(k + "/")]
        return max(tops, key=len) if tops else None

    base = {}  # top folder -> the lowest layer of the entries it holds
    for folder, layer, _ in table.entries:
        top_folder = top_of(folder)
        if top_folder is not None and layer != TEST_LAYER:
            base[top_folder] = min(base.get(top_folder, layer), layer)
    order = {k: i for i, k in enumerate(known)}
    layer_of = {folder: layer for folder, layer, _ in table.entries}
    for (user, used), where in sorted(edges.items()):
        utop, dtop = top_of(user), top_of(used)
        if utop is None or dtop is None or utop == dtop or order[dtop] < order[utop]:
            continue
        if layer_of[user] == TEST_LAYER or layer_of[used] == TEST_LAYER or layer_of[user] > base[utop]:
            continue
        if layer_of[used] > layer_of[user]:
            continue  # an upward use, reported as such
        breaches.append(f"QVN_FOLDERS: {utop}/ uses {dtop}/, listed after it ({where})")

    for path in cycles(edges):
        steps = "; ".join(edges[(a, b)] for a, b in zip(path, path[1:]))
        breaches.append(f"cycle: {' -> '.join(p + '/' for p in path)} ({steps})")

    for b in breaches:
        print(b)
    print(f"layer order: {files} files, {len(links)} targets, {len(breaches)} breaches")
    sys.exit(1 if breaches else 0)


if __name__ == "__main__":
    main()
