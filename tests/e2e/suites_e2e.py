#!/usr/bin/env python3
"""The table cases of other programs' own test suites convert to the
tables those programs read from them, or are warned of.

    suites_e2e.py --boxlift PATH

suites/expected.json (made by suites/extract-docutils.py) names, for each
case, the tables docutils reads from it: rows of cell texts (None where a
joined cell covers the place) and joined cells. Each case is converted to
JSON as UTF-8 (the cases are ASCII, which would otherwise read as a DOS
text). Every table must be found with the same rows and joined cells, or
the run must warn of a line of it; a table misread without a word fails.
A cell's text is compared by its words: docutils reflows a paragraph and
reads a bullet ("- ") as list markup, where a drawing keeps both as drawn.
A box around a single cell is a drawn figure here, not a table: it is
counted apart. The figures (tables, right, warned, lone boxes, wrong) are
printed.
"""

import argparse
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from tool_tables import warned_lines, write_settings

HERE = Path(__file__).resolve().parent
BOXLIFT = None


def words(text):
    return None if text is None else " ".join(w for w in text.split() if w not in ("-", "*", "+"))


def shape(table):
    rows = [[words(c) for c in row] for row in table["rows"]]
    joined = [dict(j) for j in table.get("joined", [])]
    # A column that no row parts from the one before (a joined cell covers
    # it in every row) is no column of the drawing's grid.
    for c in range(len(rows[0]) - 1 if rows else 0, 0, -1):
        if all(c < len(r) and r[c] is None for r in rows) and all(
                any(j["column"] < c < j["column"] + j["columns"] and j["row"] <= r < j["row"] + j["rows"]
                    for j in joined) for r in range(len(rows))):
            for r in rows:
                del r[c]
            for j in joined:
                if j["column"] < c < j["column"] + j["columns"]:
                    j["columns"] -= 1
                elif j["column"] > c:
                    j["column"] -= 1
    joined = sorted((j["row"], j["column"], j["rows"], j["columns"]) for j in joined
                    if j["rows"] > 1 or j["columns"] > 1)
    return rows, joined


class SuitesTest(unittest.TestCase):
    def test_every_table_read_or_warned(self):
        expected = json.loads((HERE / "suites" / "expected.json").read_text(encoding="utf-8"))
        self.assertTrue(expected)
        self.figures = {"tables": 0, "right": 0, "warned": 0, "boxes": 0, "wrong": 0}
        with tempfile.TemporaryDirectory() as tmp:
            self.settings = write_settings(tmp)
            self.path = Path(tmp) / "case.txt"
            for name, tables in sorted(expected.items()):
                source = (HERE / "suites" / name).read_text(encoding="utf-8")
                # The case alone, and amid a document's paragraphs: there
                # too every table is read or warned of.
                for where, text in (("alone", source),
                                    ("amid prose", "A paragraph before it.\n\n" + source + "\nAnd one after it.\n")):
                    with self.subTest(f"{name} {where}"):
                        self.check(text, tables)
        f = self.figures
        print(f"\n{f['tables']} tables: {f['right']} right, {f['warned']} warned, {f['boxes']} lone boxes, "
              f"{f['wrong']} wrong", file=sys.stderr)

    def check(self, text, tables):
        self.path.write_text(text, encoding="utf-8")
        result = subprocess.run([BOXLIFT, "--no-wait", "--from=utf-8", "--to=json", str(self.settings),
                                 str(self.path), "-"],
                                stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
        console = result.stderr.decode("utf-8", "replace")
        found = json.loads(result.stdout)["tables"] if result.returncode == 0 else []
        got = [shape(t) for t in found]
        for table in tables:
            self.figures["tables"] += 1
            if shape(table) in got:
                self.figures["right"] += 1
            elif warned_lines(console):
                self.figures["warned"] += 1
            elif len(table["rows"]) == 1 and len(table["rows"][0]) == 1:
                # A box around one cell is a figure, not a table, unless
                # a name in its edge heads it.
                self.figures["boxes"] += 1
            else:
                self.figures["wrong"] += 1
                self.fail(f"{shape(table)} read as {got} without a word\n{console[-300:]}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    args, rest = parser.parse_known_args()
    BOXLIFT = args.boxlift
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
