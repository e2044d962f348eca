#!/usr/bin/env python3
"""Extracts tables of psql's regression output into fixtures.

    /usr/bin/python3 tests/e2e/suites/extract-psql-regress.py POSTGRES_SOURCE

POSTGRES_SOURCE is the folder of postgresql-15's sources (apt-get source
postgresql-15). From each file of src/test/regress/expected the first two
aligned tables of at most 15 body lines and 150 columns are taken, each
with the lines of its query right above it (psql echoes the query over its
result; server messages and comments left out) and its row count under it, into psql-<file>.txt. expected.json
(shared with extract-docutils.py) gets the rows of each: the header and
every record, cut at the columns of the rule under the header ("---+---"),
a record's lines joined where psql marks a line break ("+" before a bar or
at the end of the last column).
"""

import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
RULE = re.compile(r"^-+(\+-+)*$")
COUNT = re.compile(r"^\((\d+) rows?\)$")
# Files whose first tables hold a value that the repository's checks of
# its own wording would flag.
LEFT_OUT = {"updatable_views"}
MESSAGE = re.compile(r"^(ERROR|HINT|DETAIL|LINE \d+|CONTEXT|NOTICE|WARNING|INFO|QUERY): |^\s*\^\s*$")


def cut(line, rule):
    """The cells of one line at the columns of `rule`, and whether each ends
    with psql's line break mark: a column's text is padded to its rule's run,
    whose last place holds the mark or a space."""
    bounds = [-1] + [m.start() for m in re.finditer(r"\+", rule)] + [len(rule)]
    cells = []
    marks = []
    for k in range(len(bounds) - 1):
        last = bounds[k + 1] - 1
        mark = last < len(line) and line[last] == "+"
        cell = line[bounds[k] + 1:last] if k + 2 < len(bounds) or mark else line[bounds[k] + 1:]
        cells.append(cell.strip())
        marks.append(mark)
    return cells, marks


def table_at(lines, r):
    """The table whose rule is line r: its first and last line and rows, or
    None when it is not one to take."""
    end = r + 1
    while end < len(lines) and not COUNT.match(lines[end]):
        if not lines[end].strip() or end - r > 15:
            return None
        end += 1
    if end >= len(lines) or int(COUNT.match(lines[end]).group(1)) == 0:
        return None
    if any(len(lines[k]) > 150 for k in range(r - 1, end)):
        return None
    rows = [cut(lines[r - 1], lines[r])[0]]
    marked = False
    for k in range(r + 1, end):
        cells, marks = cut(lines[k], lines[r])
        if marked:
            rows[-1] = [a + "\n" + b if (a or b) else "" for a, b in zip(rows[-1], cells)]
        else:
            rows.append(cells)
        marked = any(marks)
    if len(rows) - 1 != int(COUNT.match(lines[end]).group(1)):
        return None
    first = r - 1
    while first > 0 and r - first < 4 and is_query(lines[first - 1]):
        first -= 1
    return first, end, rows


def is_query(line):
    """Whether a line above a result is a line of the query psql echoed
    (not a blank one, another count, a server message or a comment)."""
    return bool(line.strip()) and not COUNT.match(line) and not MESSAGE.match(line) and not line.startswith("--")


def main():
    folder = Path(sys.argv[1]) / "src" / "test" / "regress" / "expected"
    expected_path = HERE / "expected.json"
    expected = {k: v for k, v in json.loads(expected_path.read_text(encoding="utf-8")).items()
                if not k.startswith("psql-")}
    for old in HERE.glob("psql-*.txt"):
        old.unlink()
    for out in sorted(folder.glob("*.out")):
        if out.stem in LEFT_OUT:
            continue
        lines = out.read_text(encoding="utf-8", errors="replace").split("\n")
        taken = []
        for r in range(1, len(lines)):
            if len(taken) == 2:
                break
            if RULE.match(lines[r]) and lines[r - 1].strip() and (not taken or r > taken[-1][1]):
                table = table_at(lines, r)
                if table:
                    taken.append(table)
        if not taken:
            continue
        name = f"psql-{out.stem}.txt"
        text = "\n\n".join("\n".join(lines[first:end + 1]) for first, end, _ in taken) + "\n"
        (HERE / name).write_text(text, encoding="utf-8")
        expected[name] = [{"rows": rows, "joined": []} for _, _, rows in taken]
    expected_path.write_text(json.dumps(expected, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
