#!/usr/bin/env python3
"""Runs scripts/check-test-names.py over small CTest folders written by hand
(the files CTest reads, with the names a discovery would give) and a cost
table beside them."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "check-test-names.py")

GOOD = ["Files/Reader.ReadsEveryFrame/mov", "Files/Reader.ReadsEveryFrame/0", "Plain.Case", "layer_order"]


def run(names, costs):
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
            for name in names:
                f.write("add_test([=[%s]=] \"/bin/true\")\n" % name)
        table = os.path.join(build, "costs.txt")
        with open(table, "w") as f:
            f.write("# seconds\n" + "".join(line + "\n" for line in costs))
        r = subprocess.run([sys.executable, SCRIPT, "--build", build, "--costs", table], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


class CheckTestNames(unittest.TestCase):
    def test_stable_names_and_a_readable_table_pass(self):
        rc, out = run(GOOD, ["Files/Reader.ReadsEveryFrame/mov 1 4.5", "Gone.Test 1 2.0"])
        self.assertEqual(rc, 0, out)
        # A cost of a test this build lacks is named, not failed.
        self.assertIn("cost of a test this build does not have: Gone.Test", out)

    def test_each_bad_name_fails(self):
        cases = {
            "printed value": "Files/Reader.ReadsEveryFrame/mov  # GetParam() = \"mov\"",
            "raw bytes": "Ids/Grab.Picture/72-byte object <6C-70 BF-ED 33-56 00-00>",
            "blank": "Odd.Name with blank",
        }
        for what, name in cases.items():
            with self.subTest(what):
                rc, out = run(GOOD + [name], [])
                self.assertEqual(rc, 1, out)
                self.assertIn("FAIL name with a blank or a printed parameter: " + name[:40], out)

    def test_a_name_given_twice_fails(self):
        rc, out = run(GOOD + ["Plain.Case"], [])
        self.assertEqual(rc, 1, out)
        self.assertIn("FAIL name given twice: Plain.Case", out)

    def test_an_unreadable_cost_line_fails(self):
        for line in ["Files/Reader.ReadsEveryFrame/mov  # GetParam() = mov 1 9.7", "Plain.Case 1", "Plain.Case x 2.0"]:
            with self.subTest(line):
                rc, out = run(GOOD, [line])
                self.assertEqual(rc, 1, out)
                self.assertIn("FAIL cost line 2 is not NAME RUNS SECONDS", out)


if __name__ == "__main__":
    unittest.main()
