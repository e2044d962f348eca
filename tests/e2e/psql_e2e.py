#!/usr/bin/env python3
"""psql's drawings in every style convert to the rows psql was given.

    psql_e2e.py --boxlift PATH

For each drawing in psql/ (made by psql/make-psql.py), the built boxlift
converts it to JSON with the UTF-8 settings and the rows of its one table
must be those expected.json names, and no warning may be printed. The
old-ascii style outside the expanded display marks a value's next line with
':' or ';' in place of the bar, which is not read yet; at border 0 it marks
nothing, so a value's further lines are told from records only by the row
count, if at all (a wrap and a line break look alike). There every value
must be in the output or on a line a warning names, and the table is
warned of.
"""

import argparse
import json
import re
import sys
import tempfile
import unittest
from pathlib import Path

from tool_tables import convert, unnamed_words, warned_lines, write_settings

HERE = Path(__file__).resolve().parent
BOXLIFT = None
NOT_READ_YET = {"1-old-ascii-aligned.txt", "1-old-ascii-wrapped.txt", "2-old-ascii-aligned.txt",
                "2-old-ascii-wrapped.txt", "0-old-ascii-aligned.txt", "0-old-ascii-wrapped.txt",
                "0-old-ascii-aligned-nofooter.txt", "0-old-ascii-wrapped-nofooter.txt"}


class PsqlTest(unittest.TestCase):
    def test_every_style_gives_the_rows(self):
        expected = json.loads((HERE / "psql" / "expected.json").read_text(encoding="utf-8"))
        self.assertTrue(expected)
        with tempfile.TemporaryDirectory() as tmp:
            settings = write_settings(tmp)
            for name, rows in sorted(expected.items()):
                with self.subTest(name):
                    code, tables, console = convert(BOXLIFT, settings, HERE / "psql" / name)
                    self.assertEqual(code, 0, console[-300:])
                    if name in NOT_READ_YET:
                        self.assertNothingLostSilently(name, rows, tables, console)
                        continue
                    self.assertEqual([t["rows"] for t in tables], [rows])
                    self.assertNotIn("Warning", console)

    def assertNothingLostSilently(self, name, rows, tables, console):
        # Records parted or joined otherwise than psql drew them are warned
        # of (a wrapped value that keeps a line break at its wrap is read
        # right but for that white space).
        def squeezed(all_rows):
            return [[re.sub(r"\s+", "", v or "") for v in row] for row in all_rows]
        if [squeezed(t["rows"]) for t in tables] != [squeezed(rows)]:
            self.assertIn("Warning", console, f"{name} misread without a word")
        written = " ".join(c for t in tables for r in t["rows"] for c in r if c)
        warned = warned_lines(console)
        # Every run of letters and digits drawn on a line no warning names
        # (psql's row count aside) is in the output.
        drawn = (HERE / "psql" / name).read_text(encoding="utf-8").split("\n")
        for n, word in unnamed_words(drawn, written, warned):
            self.fail(f"line {n}: {word!r} lost without a word")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    args, rest = parser.parse_known_args()
    BOXLIFT = args.boxlift
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
