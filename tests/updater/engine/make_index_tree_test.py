#!/usr/bin/env python3
"""The index-tree builder refuses files that the updater would never offer."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools",
                    "make_index_tree.py")


def build(tree, meta=None):
    """Runs the tool on a JSON description; returns (exit code, stderr, output folder)."""
    work = tempfile.mkdtemp(prefix="mkidx_", dir=Refusals.work)
    desc = os.path.join(work, "tree.json")
    with open(desc, "w", encoding="utf-8") as f:
        json.dump({"meta": meta or {}, "tree": tree}, f)
    out = os.path.join(work, "out")
    r = subprocess.run([sys.executable, TOOL, desc, out], capture_output=True, text=True)
    return r.returncode, r.stderr, out


def sections(path):
    with open(path, "rb") as f:
        text = f.read().decode("ascii")
    return [line[1:-1] for line in text.split("\r\n") if line.startswith("[")]


class Refusals(unittest.TestCase):
    work = None

    @classmethod
    def setUpClass(cls):
        cls._folder = tempfile.TemporaryDirectory(prefix="mkidx_test_")
        cls.work = cls._folder.name

    @classmethod
    def tearDownClass(cls):
        cls._folder.cleanup()

    def test_names_the_updater_reads_otherwise_are_refused(self):
        for name in ["Items.dat", "itemlist.txt", "info", "COMMENT", "x" * 100, "a]b.dll"]:
            code, err, _ = build({"bin/": {name: {"text": "data"}}})
            self.assertEqual(code, 1, name)
            self.assertIn("bin/" + name, err)
            self.assertIn('"section"', err)

    def test_names_with_a_leading_or_trailing_blank_are_refused(self):
        # The profile functions read "[ lead.txt]" and "FN= lead.txt" without the blank,
        # so the updater would ask for "lead.txt"; another section name does not help.
        cases = [(" lead.txt", None), ("trail.txt ", None), ("\ttab.txt", None),
                 (" lead.txt", "lead_item"), ("ok.txt", " blank_section")]
        for name, section in cases:
            meta = {"files": {"bin/" + name: {"section": section}}} if section else None
            code, err, _ = build({"bin/": {name: {"text": "data"}}}, meta)
            self.assertEqual(code, 1, (name, section))
            self.assertIn("bin/" + name, err)
            self.assertIn("blank", err)

    def test_a_section_of_another_name_is_accepted(self):
        code, err, out = build({"bin/": {"Items.dat": {"text": "data"}}},
                               {"files": {"bin/Items.dat": {"section": "dat_items"}}})
        self.assertEqual(code, 0, err)
        self.assertEqual(sections(os.path.join(out, "bin", "index.txt")),
                         ["info", "COMMENT", "dat_items"])

    def test_names_that_differ_only_in_case_are_refused(self):
        code, err, _ = build({"bin/": {"A.dll": {"text": "1"}, "a.dll": {"text": "2"}}})
        self.assertEqual(code, 1)
        self.assertIn("again", err)

    def test_empty_files_are_refused(self):
        code, err, _ = build({"bin/": {"empty.dat": {"text": ""}}})
        self.assertEqual(code, 1)
        self.assertIn("size 0", err)

    def test_ordinary_names_pass(self):
        # "ITEM" alone is an ordinary item section; so are 99-character names.
        code, err, out = build({"bin/": {"ITEM": {"text": "i"}, "n" * 99: {"text": "n"},
                                         "a.dll": {"text": "a"}}})
        self.assertEqual(code, 0, err)
        self.assertEqual(sections(os.path.join(out, "bin", "index.txt")),
                         ["info", "COMMENT", "a.dll", "ITEM", "n" * 99])


if __name__ == "__main__":
    unittest.main()
