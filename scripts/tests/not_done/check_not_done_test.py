#!/usr/bin/env python3
"""Runs scripts/check-not-done.py over small trees: a README with one
section, a status table and a source that reads one setting."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "check-not-done.py")

STATUS = """<?xml version="1.0" encoding="UTF-8"?>
<vrk:StatusList xmlns:vrk="http://www.vrksystems.example/status">
  <vrk:Status internalCode="0"><vrk:Brief>OK</vrk:Brief></vrk:Status>
  <vrk:Status internalCode="6225"><vrk:Brief>Transcoder start failed</vrk:Brief></vrk:Status>
</vrk:StatusList>
"""
SOURCE = 'auto v = key->ReadDword("Disable TCPAckFrequency", 0);\n'
TEST_SOURCE = 'Write("Only In Tests", 1);\n'


def readme(rows, heading="## What Quorvane does not do"):
    table = "| what | why | what you meet |\n|---|---|---|\n" + "".join(r + "\n" for r in rows)
    return "# Q\n\n" + heading + "\n\nText.\n\n" + table + "\n## Next\n\n| a | b | c |\n|---|---|---|\n| x | | |\n"


def run(text):
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "jobs/model/data"))
        os.makedirs(os.path.join(tree, "qvn_lib/tests"))
        with open(os.path.join(tree, "jobs/model/data/Vrk_Status.xml"), "w") as f:
            f.write(STATUS)
        with open(os.path.join(tree, "qvn_lib/App.cpp"), "w") as f:
            f.write(SOURCE)
        with open(os.path.join(tree, "qvn_lib/tests/AppTest.cpp"), "w") as f:
            f.write(TEST_SOURCE)
        with open(os.path.join(tree, "README.md"), "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, "--source", tree], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


GOOD = [
    '| Encoder X | not in Debian | status 6225 "Transcoder start failed"; the log says "x" |',
    '| Tuning | Windows only | setting "Disable TCPAckFrequency" |',
    "| Smart | never described | status 0 (Done) |",
]


class CheckNotDone(unittest.TestCase):
    def test_rows_naming_known_codes_and_settings_pass(self):
        code, out = run(readme(GOOD))
        self.assertEqual(code, 0, out)

    def test_each_fault_is_found_and_named(self):
        cases = [
            ("no code, no setting", ['| Thing | reason | the log says "it failed" |'], "names no status code and no setting"),
            ("unknown code", ["| Thing | reason | status 6999 |"], "status 6999 has no row"),
            ("wrong brief", ['| Thing | reason | status 6225 "Encoder init failed" |'],
             'status 6225 reads "Transcoder start failed", not "Encoder init failed"'),
            ("setting only tests read", ['| Thing | reason | setting "Only In Tests" |'],
             'reads no setting "Only In Tests"'),
            ("empty reason", ["| Thing |  | status 0 |"], "want three filled cells"),
            ("numbered reference", ["| Thing (Clause 12.3) | reason | status 0 |"], 'speaks of "Clause 12.3"'),
        ]
        for name, rows, want in cases:
            with self.subTest(name):
                code, out = run(readme(GOOD + rows))
                self.assertEqual(code, 1, out)
                self.assertIn(want, out)
                self.assertEqual(len(out.strip().splitlines()), 1, out)

    def test_missing_section_or_table_fails(self):
        code, out = run(readme(GOOD, heading="## Something else"))
        self.assertEqual(code, 1)
        self.assertIn("has no section", out)
        code, out = run("# Q\n\n## What Quorvane does not do\n\nNothing.\n")
        self.assertEqual(code, 1)
        self.assertIn("no table", out)


if __name__ == "__main__":
    unittest.main()
