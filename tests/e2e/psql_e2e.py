#!/usr/bin/env python3
"""psql's drawings in every style convert to the rows psql was given.

    psql_e2e.py --boxlift PATH

For each drawing in psql/ (made by psql/make-psql.py), the built boxlift
converts it to JSON with the UTF-8 settings and the rows of its one table
must be those expected.json names, and no warning may be printed. The
old-ascii style outside the expanded display marks a value's next line with
':' or ';' in place of the bar, which is not read yet; nor are border 0's
marks of a wrapped value, nor its marks where no row count shows psql's
layout but in the ASCII linestyle: there every value must be in the output
or on a line a warning names, and the table is warned of.
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
BOXLIFT = None
NOT_READ_YET = {"1-old-ascii-aligned.txt", "1-old-ascii-wrapped.txt", "2-old-ascii-aligned.txt",
                "2-old-ascii-wrapped.txt", "0-ascii-wrapped-nofooter.txt", "0-old-ascii-aligned-nofooter.txt",
                "0-old-ascii-wrapped-nofooter.txt", "0-unicode-wrapped-nofooter.txt"}
SETTINGS = (
    "AttributesTable={}\r\nUseCaption=N\r\nAttributesCaption={}\r\nFirstTagsInCaption={}\r\n"
    "LastTagsInCaption={}\r\nTextCaption={}\r\nFirstCaptionNum=1\r\nAttributesTR={}\r\n"
    "UpTH=0\r\nLeftTH=0\r\nAttributesTH={}\r\nFirstTagsInTH={}\r\nLastTagsInTH={}\r\n"
    "AttributesTD={}\r\nFirstTagsInTD={}\r\nLastTagsInTD={}\r\nDelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=N\r\nRecode=3\r\nUseLRaquo=N\r\n"
)


class PsqlTest(unittest.TestCase):
    def test_every_style_gives_the_rows(self):
        expected = json.loads((HERE / "psql" / "expected.json").read_text(encoding="utf-8"))
        self.assertTrue(expected)
        with tempfile.TemporaryDirectory() as tmp:
            settings = Path(tmp) / "s.ini"
            settings.write_bytes(SETTINGS.encode())
            for name, rows in sorted(expected.items()):
                with self.subTest(name):
                    result = subprocess.run([BOXLIFT, "--no-wait", "--to=json", str(settings),
                                             str(HERE / "psql" / name), "-"],
                                            stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
                    console = result.stderr.decode("utf-8", "replace")
                    self.assertEqual(result.returncode, 0, console[-300:])
                    tables = json.loads(result.stdout.decode("utf-8"))["tables"]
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
        warned = set()
        for m in re.finditer(r"Warning: lines? (\d+)(?:-(\d+))?:", console):
            warned.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
        # Every run of letters and digits drawn on a line no warning names
        # (psql's row count aside) is in the output.
        drawn = (HERE / "psql" / name).read_text(encoding="utf-8").split("\n")
        for n, line in enumerate(drawn, 1):
            if n in warned or re.fullmatch(r"\(\d+ rows?\)", line):
                continue
            for word in re.findall(r"\w+", line):
                self.assertIn(word, written, f"line {n}: {word!r} lost without a word")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    args, rest = parser.parse_known_args()
    BOXLIFT = args.boxlift
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
