#!/usr/bin/env python3
"""Runs the layer check over the small trees beside this file and compares
its findings, line for line, with what each tree is built to show."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "check-layers.py")

CASES = {
    # upward includes; test code takes its library's layer and alone may use
    # the test-only entries
    "upward": [
        'high/high.cpp:2: includes "support/support.h": high/ (layer 2) may not use support/ (layer test)',
        'low/low.h:2: includes "high/high.h": low/ (layer 1) may not use high/ (layer 2)',
        'low/tests/low_test.cpp:2: includes "high/high.h": low/ (layer 1) may not use high/ (layer 2)',
        'cycle: high/ -> low/ -> high/ (high/high.cpp:1 includes "low/low.h"; low/low.h:2 includes "high/high.h")',
    ],
    # a source folder without an entry, an entry of no known folder, folders
    # named that do not exist; a test folder needs no entry
    "unlisted": [
        "CMakeLists.txt: QVN_FOLDERS names vanished/, which does not exist",
        "layers.txt: gone/ is not on or below a folder of QVN_FOLDERS",
        "layers.txt: lib/nowhere/ does not exist",
        "stray/: holds sources of no entry: give it a line in layers.txt",
    ],
    "pair": [
        'QVN_FOLDERS: b/ uses a/, listed after it (b/b.h:2 includes "a/a.h")',
        'cycle: a/ -> b/ -> a/ (a/a.h:2 includes "b/b.h"; b/b.h:2 includes "a/a.h")',
    ],
    # the folders' list is the order of the layers and of the folders of one
    # layer as they use each other; a program entry above its folder's layer
    # and test code are not held to it
    "order": [
        'QVN_FOLDERS: io/ uses model/, listed after it (io/io.h:2 includes "model/model.h")',
        'QVN_FOLDERS: model/ uses base/, listed after it (model/model.h:2 includes "base/base.h")',
    ],
    # threads of their own: platform/ and test code may; a test-only library
    # may not; a comment, the processor count or a deferred std::async is no
    # thread; blanks around :: change nothing
    "threads": [
        "lib/pool.h:2: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "lib/pool.h:6: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "lib/pool.h:7: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "lib/worker.cpp:4: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "lib/worker.cpp:5: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "lib/worker.cpp:6: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "lib/worker.cpp:8: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
        "peers/peer.h:3: a thread of its own: use qvn::platform::Thread (platform/win32/Thread.h)",
    ],
    # renames: the helper and the listed true moves only; a comment, a text
    # or a function named otherwise is none; test code and the test-only
    # entries may; a line of file-moves.txt allows no more than its file holds
    "renames": [
        "file-moves.txt: lib/gone.cpp 1, but it holds 0",
        "lib/mover.cpp: 2 renames (lines 2, 3), file-moves.txt allows 1",
    ] + [
        f"lib/writer.cpp:{n}: a rename: replace a file with qvn::platform::ReplaceFile "
        "(platform/fdio/replace_file.h); a true move needs its line in file-moves.txt"
        for n in (5, 6, 7, 8)
    ],
    # plain file calls: the listed files of the program's own may; a member
    # open or remove, std::remove over a range, the layer's calls, a comment
    # or a text are none; test code and the test-only entries may; a listed
    # file must hold one
    "files": ["own-files.txt:4: lib/gone.cpp holds no plain file call"] + [
        f"lib/job.cpp:{n}: a plain file call ({what}): a job's file goes through the file layer "
        "(platform/paths/below_root.h); a file of the program's own needs its line in own-files.txt"
        for n, what in ((20, "open"), (21, "fopen"), (22, "std::ofstream"), (23, "create_directories"),
                        (24, "remove_all"), (25, "remove"), (26, "remove"), (27, "unlink"))
    ],
    "cycle": [
        'QVN_FOLDERS: c/ uses a/, listed after it (c/c.cpp:2 includes "a/a.h")',
        'cycle: a/ -> b/ -> c/ -> a/ (a/a.h:2 includes "b/b.h"; b/b.h:2 includes "c/c.h"; '
        'c/c.cpp:2 includes "a/a.h")',
    ],
}


def run(top):
    return subprocess.run([sys.executable, CHECK, "--source", top, "--table", os.path.join(top, "layers.txt")],
                          capture_output=True, text=True, check=False)


class LayerCheck(unittest.TestCase):
    def test_each_tree_shows_exactly_its_breaches(self):
        for tree, expected in CASES.items():
            with self.subTest(tree=tree):
                result = run(os.path.join(HERE, tree))
                lines = result.stdout.splitlines()
                self.assertEqual(lines[:-1], expected, result.stdout + result.stderr)
                self.assertRegex(lines[-1], rf"^layer order: \d+ files, 0 targets, {len(expected)} breaches$")
                self.assertEqual(result.returncode, 1)

    def test_a_clean_tree_passes(self):
        # the pair tree without the include that closes the ring
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "pair")
            shutil.copytree(os.path.join(HERE, "pair"), tree)
            with open(os.path.join(tree, "b", "b.h"), "w", encoding="utf-8") as f:
                f.write("#pragma once\n")
            result = run(tree)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("0 breaches", result.stdout)

    def test_an_added_plain_file_call_fails(self):
        # the files tree without its breaches passes; one plain call added to
        # a job's code fails it
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "files")
            shutil.copytree(os.path.join(HERE, "files"), tree)
            job = os.path.join(tree, "lib", "job.cpp")
            with open(job, encoding="utf-8") as f:
                kept = f.read().split("int Read(")[0]
            with open(job, "w", encoding="utf-8") as f:
                f.write(kept)
            own = os.path.join(tree, "own-files.txt")
            with open(own, encoding="utf-8") as f:
                lines = [line for line in f if "gone" not in line]
            with open(own, "w", encoding="utf-8") as f:
                f.writelines(lines)
            result = run(tree)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(job, "a", encoding="utf-8") as f:
                f.write('void Added() { std::ofstream("x.mxf") << 1; }\n')
            result = run(tree)
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("lib/job.cpp:20: a plain file call (std::ofstream)", result.stdout)
            self.assertIn("1 breaches", result.stdout)


if __name__ == "__main__":
    unittest.main()
