#!/usr/bin/env python3
"""Writes psql's drawings of one result in every style, with the rows each
must give.

    /usr/bin/python3 tests/e2e/psql/make-psql.py      (as root, beside a running server)

Every combination of border 1 and 2, linestyle ascii, old-ascii and
unicode, format aligned and wrapped (40 columns, so the long value wraps)
and expanded display off and on: <border>-<linestyle>-<format>[-x].txt,
and expected.json mapping each file to its rows (the header first; a
NULL is an empty cell). An expanded display gives the same rows: a column
per field, a row per record.

Border 0 in each linestyle and format, with the row count under the
table (0-<linestyle>-<format>.txt) and left off (\pset footer off):
0-<linestyle>-<format>-nofooter.txt. Without the count, psql's layout
shows only in its marks. At border 0 the marks of a column between two
others stand in the gap between them: a wrapped and a broken value in the
middle column (30 columns), 0-<linestyle>-wrapped-middle.txt.

The expanded display of a result whose field names run over two lines, in
every border and linestyle: x-<border>-<linestyle>-<format>-names.txt (the
old-ascii style in border 0 marks no wrap, so it is drawn aligned only);
the same in border 1 with tuples only (no record headers, a rule between
records): x-1-<linestyle>-tuples.txt; and the double header linestyle in
borders 1 and 2, expanded and not: <border>-double[-x].txt.
"""

import json
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROWS = [("1", "Anna", "a long note that wraps around the terminal width for sure, yes it does"),
        ("2", "Борис", "two\nlines"),
        ("3", None, "x | y"),
        ("4", "東京", "")]
QUERY = "select * from (values " + ", ".join(
    "(" + ", ".join("null" if v is None else "E'" + v.replace("\n", "\\n") + "'" for v in row) + ")"
    for row in ROWS) + ") as t(id, name, note)"


MIDDLE = [("1", "a rather long middle value that wraps", "x"), ("2", "two\nlines", "y")]
MIDDLE_QUERY = "select * from (values " + ", ".join(
    "(" + ", ".join("E'" + v.replace("\n", "\\n") + "'" for v in row) + ")" for row in MIDDLE) + ") as t(id, mid, last)"


NAMED = [("1", "Anna", "two\nlines"), ("2", "Борис", "x | y"), ("3", "", "a long value that the wrapped format wraps")]
NAMED_QUERY = "select * from (values " + ", ".join(
    "(" + ", ".join("E'" + v.replace("\n", "\\n") + "'" for v in row) + ")" for row in NAMED) + \
    ') as t(id, "first\nname", note)'


def psql(options, query):
    return subprocess.run(["su", "postgres", "-c", f'psql -X -q {options} -c "{query}"'],
                          capture_output=True, text=True, check=True).stdout


def main():
    expected = {}
    rows = [["id", "name", "note"]] + [[v or "" for v in row] for row in ROWS]
    for border in (1, 2):
        for style in ("ascii", "old-ascii", "unicode"):
            for fmt in ("aligned", "wrapped"):
                for expanded in (False, True):
                    name = f"{border}-{style}-{fmt}{'-x' if expanded else ''}.txt"
                    options = f"-P border={border} -P linestyle={style} -P format={fmt} -P columns=40"
                    if expanded:
                        options += " -P expanded=on"
                    drawn = subprocess.run(["su", "postgres", "-c", f'psql -X -q {options} -c "{QUERY}"'],
                                           capture_output=True, text=True, check=True).stdout
                    (HERE / name).write_text(drawn, encoding="utf-8")
                    expected[name] = rows
    for style in ("ascii", "old-ascii", "unicode"):
        for fmt in ("aligned", "wrapped"):
            for footer in (True, False):
                name = f"0-{style}-{fmt}{'' if footer else '-nofooter'}.txt"
                options = f"-P border=0 -P linestyle={style} -P format={fmt} -P columns=40"
                if not footer:
                    options += " -P footer=off"
                drawn = subprocess.run(["su", "postgres", "-c", f'psql -X -q {options} -c "{QUERY}"'],
                                       capture_output=True, text=True, check=True).stdout
                (HERE / name).write_text(drawn, encoding="utf-8")
                expected[name] = rows
    for style in ("ascii", "unicode"):
        name = f"0-{style}-wrapped-middle.txt"
        options = f"-P border=0 -P linestyle={style} -P format=wrapped -P columns=30"
        drawn = subprocess.run(["su", "postgres", "-c", f'psql -X -q {options} -c "{MIDDLE_QUERY}"'],
                               capture_output=True, text=True, check=True).stdout
        (HERE / name).write_text(drawn, encoding="utf-8")
        expected[name] = [["id", "mid", "last"]] + [list(row) for row in MIDDLE]
    named = [["id", "first\nname", "note"]] + [list(row) for row in NAMED]
    for border in (0, 1, 2):
        for style in ("ascii", "old-ascii", "unicode"):
            for fmt in ("aligned", "wrapped"):
                if border == 0 and style == "old-ascii" and fmt == "wrapped":
                    continue
                name = f"x-{border}-{style}-{fmt}-names.txt"
                options = f"-P border={border} -P linestyle={style} -P format={fmt} -P columns=30 -P expanded=on"
                (HERE / name).write_text(psql(options, NAMED_QUERY.replace('"', '\\"')), encoding="utf-8")
                expected[name] = named
    for style in ("ascii", "old-ascii", "unicode"):
        name = f"x-1-{style}-tuples.txt"
        options = f"-P border=1 -P linestyle={style} -P expanded=on -P tuples_only=on"
        (HERE / name).write_text(psql(options, NAMED_QUERY.replace('"', '\\"')), encoding="utf-8")
        expected[name] = named
    for border in (1, 2):
        for expanded in (False, True):
            name = f"{border}-double{'-x' if expanded else ''}.txt"
            options = f"-P border={border} -P linestyle=unicode -P unicode_header_linestyle=double"
            if expanded:
                options += " -P expanded=on"
            (HERE / name).write_text(psql(options, NAMED_QUERY.replace('"', '\\"')), encoding="utf-8")
            expected[name] = named
    (HERE / "expected.json").write_text(json.dumps(expected, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
