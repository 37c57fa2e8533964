#!/usr/bin/env python3
"""Runs scripts/check-readme-layout.py over small trees: a layer table, a few
folders and a README whose layout table lists them."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "check-readme-layout.py")

LAYERS = "testdirs tests\n0 - platform\n1 toolbox toolbox\n2.5 shared zok/shared\n9 - zok\ntest qvn_e2e tests/e2e\n"
FOLDERS = ["platform", "toolbox", "zok/shared", "tests/e2e", "scripts"]


def run(rows, folders=FOLDERS):
    with tempfile.TemporaryDirectory() as tree:
        for f in folders:
            os.makedirs(os.path.join(tree, f))
        with open(os.path.join(tree, "scripts", "layers.txt"), "w") as f:
            f.write(LAYERS)
        table = "| folder | what it holds | target |\n|---|---|---|\n" + "".join(f"| `{r}/` | x | |\n" for r in rows)
        with open(os.path.join(tree, "README.md"), "w") as f:
            f.write("# Q\n\n## Layout\n\n" + table + "\nText.\n")
        r = subprocess.run([sys.executable, SCRIPT, "--source", tree], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


GOOD = ["platform", "toolbox", "zok/shared", "tests/e2e", "scripts"]


class CheckReadmeLayout(unittest.TestCase):
    def test_rows_in_layer_order_pass(self):
        code, out = run(GOOD)
        self.assertEqual(code, 0, out)

    def test_each_fault_is_named(self):
        cases = [
            ("out of order", ["toolbox", "platform", "zok/shared", "tests/e2e", "scripts"],
             "row platform/ (layer 0) stands after toolbox/ (layer 1)"),
            ("missing folder", ["platform", "toolbox", "tests/e2e", "scripts"], "folder zok/ has no row"),
            ("no such folder", GOOD + ["gone"], "row gone/: no such folder"),
            ("test before a layer", ["platform", "tests/e2e", "toolbox", "zok/shared", "scripts"],
             "row toolbox/ (layer 1) stands after tests/e2e/"),
        ]
        for name, rows, want in cases:
            with self.subTest(name):
                code, out = run(rows)
                self.assertEqual(code, 1, out)
                self.assertIn(want, out)


if __name__ == "__main__":
    unittest.main()
