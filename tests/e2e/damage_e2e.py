#!/usr/bin/env python3
"""Damaged and overflowing tables read whole, or named where the drawing
cannot settle them.

    damage_e2e.py --boxlift PATH

For each case of damage/expected.json (made by damage/make-damage.py), the
built boxlift converts damage/<name>.txt to JSON with the UTF-8 settings:
its one table must have the rows given, and the warnings must name exactly
the lines given (none: no warning at all). A case without rows is one the
drawing cannot settle: every text of it must then be in the output or on a
line a warning names.
"""

import argparse
import json
import sys
import tempfile
import unittest
from pathlib import Path

from tool_tables import convert, unnamed_words, warned_lines, write_settings

HERE = Path(__file__).resolve().parent
BOXLIFT = None


class DamageTest(unittest.TestCase):
    def test_damaged_tables(self):
        cases = json.loads((HERE / "damage" / "expected.json").read_text(encoding="utf-8"))
        self.assertTrue(cases)
        with tempfile.TemporaryDirectory() as tmp:
            settings = write_settings(tmp)
            for name, want in sorted(cases.items()):
                with self.subTest(name):
                    source = HERE / "damage" / f"{name}.txt"
                    code, tables, console = convert(BOXLIFT, settings, source)
                    self.assertEqual(code, 0, console[-300:])
                    tables = [t["rows"] for t in tables]
                    warned = warned_lines(console)
                    self.assertEqual(sorted(warned), want["warned"], console)
                    if want["rows"] is not None:
                        self.assertEqual(tables, [want["rows"]])
                        continue
                    written = " ".join(c or "" for t in tables for r in t for c in r)
                    drawn = source.read_text(encoding="utf-8").split("\n")
                    # The two lines of prose above the drawing are not its.
                    for n, word in unnamed_words(drawn, written, warned, first=3):
                        self.fail(f"{word!r} of line {n} lost without a word")


def main():
    global BOXLIFT
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    args, rest = parser.parse_known_args()
    BOXLIFT = args.boxlift
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
