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
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
BOXLIFT = None
SETTINGS = (
    "AttributesTable={}\r\nUseCaption=N\r\nAttributesCaption={}\r\nFirstTagsInCaption={}\r\n"
    "LastTagsInCaption={}\r\nTextCaption={}\r\nFirstCaptionNum=1\r\nAttributesTR={}\r\n"
    "UpTH=0\r\nLeftTH=0\r\nAttributesTH={}\r\nFirstTagsInTH={}\r\nLastTagsInTH={}\r\n"
    "AttributesTD={}\r\nFirstTagsInTD={}\r\nLastTagsInTD={}\r\nDelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=N\r\nRecode=3\r\nUseLRaquo=N\r\n"
)


def warned_lines(console):
    lines = set()
    for m in re.finditer(r"Warning: lines? (\d+)(?:-(\d+))?:", console):
        lines.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
    return lines


class DamageTest(unittest.TestCase):
    def test_damaged_tables(self):
        cases = json.loads((HERE / "damage" / "expected.json").read_text(encoding="utf-8"))
        self.assertTrue(cases)
        with tempfile.TemporaryDirectory() as tmp:
            settings = Path(tmp) / "s.ini"
            settings.write_bytes(SETTINGS.encode())
            for name, want in sorted(cases.items()):
                with self.subTest(name):
                    source = HERE / "damage" / f"{name}.txt"
                    result = subprocess.run([BOXLIFT, "--no-wait", "--to=json", str(settings), str(source), "-"],
                                            stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
                    console = result.stderr.decode("utf-8", "replace")
                    self.assertEqual(result.returncode, 0, console[-300:])
                    tables = [t["rows"] for t in json.loads(result.stdout.decode("utf-8"))["tables"]]
                    warned = warned_lines(console)
                    self.assertEqual(sorted(warned), want["warned"], console)
                    if want["rows"] is not None:
                        self.assertEqual(tables, [want["rows"]])
                        continue
                    written = " ".join(c or "" for t in tables for r in t for c in r)
                    lines = source.read_text(encoding="utf-8").split("\n")
                    # The two lines of prose above the drawing are not its.
                    for n, line in enumerate(lines[2:], 3):
                        if re.fullmatch(r"\(\d+ rows?\)", line):
                            continue  # psql's count of rows, no text of the table
                        for word in re.findall(r"\w+", line):
                            if word not in written:
                                self.assertIn(n, warned, f"{word!r} of line {n} lost without a word")


def main():
    global BOXLIFT
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    args, rest = parser.parse_known_args()
    BOXLIFT = args.boxlift
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
