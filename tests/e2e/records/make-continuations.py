#!/usr/bin/env python3
"""Writes the record fixtures where a record's further lines and the next
record look alike, each drawn by the tool it comes from.

    /usr/bin/python3 tests/e2e/records/make-continuations.py

continuations-rich-double-head: rich's ASCII_DOUBLE_HEAD ("=" under the
header, no rule between records), sized to its content, with records whose
first value is empty.
continuations-pandoc-grid: pandoc's grid tables (RST and Markdown) without
a header, one body row wrapped over two lines or more; the expected rows
are docutils' own reading of the RST ones (one row per band).
continuations-sqlite3-column: sqlite3's column mode with a value of two
lines: sqlite3 then follows every record with a blank line.
continuations-tabulate-simple: tabulate's simple format with a value of
two lines, which it writes unmarked.
continuations-sqlite3-box-break: sqlite3 -box tables of one record whose
value starts with a line break, and one whose first value does.
continuations-groff: groff tbl tables without a frame whose narrow first
column holds text blocks that groff hyphenates over several lines.
continuations-null-keys: query output of sqlite3 (-box, -table) and
tabulate (fancy_outline) whose records have an empty first value (NULL)
and two values or more: records, read right and not doubted.
continuations-rich-keys: rich's query output at 80 columns, a value
wrapped, and a record of its key alone, the keys counting up: records,
read right and not doubted.
continuations-rich-first-value: rich's tables (its default box, MINIMAL and
SIMPLE) whose first value holds a line break, its next line alone on its
line, in a table of 80 columns where another value wraps; and query
output whose records hold a key alone, every record of one line.

Needs python3-rich, python3-tabulate, python3-docutils, pandoc, sqlite3 and
groff.
"""

import json
import re
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent


def run(args, text):
    return subprocess.run(args, input=text, capture_output=True, text=True, check=True).stdout


def write(stem, text, tables):
    (HERE / (stem + ".txt")).write_text(text, encoding="utf-8")
    (HERE / (stem + ".json")).write_text(json.dumps(tables, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


# Draws each [box style, rows] of standard input with rich, the first row
# as header, in a console as wide as the first argument.
RICH = r"""
import json, sys
from rich import box
from rich.console import Console
from rich.table import Table
console = Console(width=int(sys.argv[1]), color_system=None, legacy_windows=False, highlight=False)
for style, rows in json.load(sys.stdin):
    table = Table(box=getattr(box, style))
    for name in rows[0]:
        table.add_column(name)
    for row in rows[1:]:
        table.add_row(*row)
    console.print(table)
    print()
"""


def rich(width, styled_tables):
    return run(["/usr/bin/python3", "-c", RICH, str(width)], json.dumps(styled_tables))


RICH_TABLES = [
    [["id", "name", "qty"], ["1", "Anna", "12"], ["", "Boris", "7"], ["3", "Clara", "5"]],
    [["city", "note", "score"], ["Oslo", "open", "42"], ["", "", "7"], ["Lyon", "closed ledger", ""],
     ["", "pending", "3.14"]],
]


def rich_double_head():
    text = rich(100, [["ASCII_DOUBLE_HEAD", rows] for rows in RICH_TABLES])
    write("continuations-rich-double-head", text, RICH_TABLES)


def docutils_rows(rst):
    """The rows docutils reads from the one table of an RST text."""
    import docutils.core
    import docutils.nodes
    doc = docutils.core.publish_doctree(rst, settings_overrides={"report_level": 5})
    table = next(iter(doc.findall(docutils.nodes.table)))
    rows = []
    for row in table.findall(docutils.nodes.row):
        rows.append([entry.astext() for entry in row.findall(docutils.nodes.entry)])
    return rows


GRID_ROWS = [
    [["size", "Somewhat longer text in the last column that wraps",
      "the comment that is long enough to wrap as well surely"]],
    [["k0", "A description long enough that pandoc has to wrap it over two lines of the grid table cell", "c"],
     ["k1", "v", "the comment that is long enough to wrap as well surely"]],
    [["mode", "Short", "read"], ["size", "How to open it, and this one wraps too in the narrow column", "4096"]],
]


def pandoc_grid():
    text = ""
    tables = []
    for rows in GRID_ROWS:
        html = "<table><tbody>" + "".join(
            "<tr>" + "".join(f"<td>{v}</td>" for v in row) + "</tr>" for row in rows) + "</tbody></table>"
        for to in ("rst", "markdown-simple_tables-multiline_tables-pipe_tables"):
            drawn = run(["pandoc", "-f", "html", "-t", to], html)
            expected = docutils_rows(drawn)
            # A cell's lines as docutils joins them: with a space.
            expected = [[" ".join(v.split()) for v in row] for row in expected]
            assert expected == [[" ".join(v.split()) for v in row] for row in rows], (drawn, expected)
            text += drawn + "\n"
            tables.append(expected)
    write("continuations-pandoc-grid", text, tables)


SQLITE_COLUMN = """.mode column
select 1 as id, 'Anna' as name, 'two' || char(10) || 'lines' as note
union all select null, 'Boris', 'one'
union all select 3, 'Clara', 'a' || char(10) || 'b' || char(10) || 'c'
union all select 4, 'Dan', 'd';
"""


def sqlite3_column():
    text = run(["sqlite3", ":memory:"], SQLITE_COLUMN)
    write("continuations-sqlite3-column", text, [[["id", "name", "note"], ["1", "Anna", "two\nlines"],
                                                   ["", "Boris", "one"], ["3", "Clara", "a\nb\nc"],
                                                   ["4", "Dan", "d"]]])


TABULATE = r"""
import json, sys
from tabulate import tabulate
for rows in json.load(sys.stdin):
    print(tabulate(rows[1:], headers=rows[0], tablefmt="simple"))
    print()
"""
TABULATE_TABLES = [[["id", "name", "note"], ["1", "Anna", "two\nlines"], ["2", "Boris", "one"]],
                   [["name", "city", "qty"], ["Anna", "Oslo", "1"], ["Boris", "Lyon", "2\nboxes"]]]


def tabulate_simple():
    write("continuations-tabulate-simple", run(["/usr/bin/python3", "-c", TABULATE], json.dumps(TABULATE_TABLES)),
          TABULATE_TABLES)


SQLITE_BOX = """.mode box
select 1 as id, 'Anna' as name, char(10) || 'x' as note;
select char(10) || '1' as id, 'Anna' as name, 'x' as note;
select 1 as id, char(10) || 'Anna' as name, 'x' as note;
"""


def sqlite3_box_break():
    text = run(["sqlite3", ":memory:"], SQLITE_BOX)
    header = ["id", "name", "note"]
    write("continuations-sqlite3-box-break", text, [[header, ["1", "Anna", "\nx"]], [header, ["\n1", "Anna", "x"]],
                                                   [header, ["1", "\nAnna", "x"]]])


GROFF = """.TS
lw(8) l l.
Name	Size	Note
_
T{
internationalization
T}	12	first
T{
configuration
T}	7	second
.TE
"""


def groff():
    drawn = run(["groff", "-t", "-Tutf8", "-P-c"], GROFF)
    lines = [line.rstrip() for line in drawn.split("\n") if line.strip()]
    # The records, as drawn: a record starts where its second value does;
    # its first value keeps the lines groff hyphenated it over.
    rows = [re.split(r"\s{2,}", lines[0])]
    for line in lines[2:]:
        parts = re.split(r"\s{2,}", line)
        if len(parts) > 1:
            rows.append(parts)
        else:
            rows[-1][0] += "\n" + parts[0]
    assert [r[1:] for r in rows[1:]] == [["12", "first"], ["7", "second"]], lines
    write("continuations-groff", "\n".join(lines) + "\n", [rows])


RICH_FIRST_TABLES = [
    ["HEAVY_HEAD", [["name", "city", "note"], ["Anna", "Oslo", "a note long enough that rich has to wrap it over two lines or more in this table, at eighty columns"], ["Boris\nIvanov", "", ""],
                    ["Clara", "Lyon", "x"]]],
    ["MINIMAL", [["name", "qty", "note"], ["north", "4", "a note long enough that rich has to wrap it over two lines or more in this table, at eighty columns"], ["south\nwest", "", ""], ["east", "7", "pending"]]],
    ["SIMPLE", [["item", "qty", "note"], ["bolts", "12", "a note long enough that rich has to wrap it over two lines or more in this table, at eighty columns"], ["nuts\nwashers", "", ""],
                ["screws", "", "gone"]]],
    # Query output: a key with no other value is a record of its own.
    ["HEAVY_HEAD", [["id", "name", "city"], ["1", "Anna", "Oslo"], ["2", "", ""], ["3", "Boris", "Lyon"]]],
    ["MINIMAL", [["name", "email"], ["Anna", "anna@example.com"], ["Boris", ""], ["Clara", "clara@example.com"]]],
]


RICH_KEYS_TABLES = [
    ["HEAVY_HEAD", [["id", "name", "note"], ["1", "Anna", "a note long enough that rich has to wrap it over two lines or more in this table, at eighty columns"], ["2", "", ""], ["3", "Boris", "x"]]],
    ["MINIMAL", [["id", "name", "note"], ["7", "Anna", "x"], ["8", "", ""], ["9", "Clara", "a note long enough that rich has to wrap it over two lines or more in this table, at eighty columns"]]],
]


def rich_first_value():
    text = rich(80, RICH_FIRST_TABLES)
    write("continuations-rich-first-value", text, [rows for _, rows in RICH_FIRST_TABLES])
    text = rich(80, RICH_KEYS_TABLES)
    write("continuations-rich-keys", text, [rows for _, rows in RICH_KEYS_TABLES])


NULL_KEYS = """select 'Oslo' as city, 'anna@x.org' as email, 51 as score
union all select null, 'eve@x.org', 87
union all select null, 'jo@x.org', 30
union all select 'Rome', 'omar@example.com', null
union all select null, 'li@example.com', 12;
"""
NULL_KEY_ROWS = [["city", "email", "score"], ["Oslo", "anna@x.org", "51"], ["", "eve@x.org", "87"], ["", "jo@x.org", "30"],
                 ["Rome", "omar@example.com", ""], ["", "li@example.com", "12"]]
TABULATE_OUTLINE = r"""
import json, sys
from tabulate import tabulate
rows = json.load(sys.stdin)
print(tabulate(rows[1:], headers=rows[0], tablefmt="fancy_outline"))
"""


def null_keys():
    text = ""
    for mode in ("box", "table"):
        text += run(["sqlite3", ":memory:"], ".mode " + mode + "\n" + NULL_KEYS) + "\n"
    text += run(["/usr/bin/python3", "-c", TABULATE_OUTLINE], json.dumps(NULL_KEY_ROWS))
    write("continuations-null-keys", text, [NULL_KEY_ROWS] * 3)


def main():
    rich_double_head()
    pandoc_grid()
    sqlite3_column()
    tabulate_simple()
    sqlite3_box_break()
    groff()
    rich_first_value()
    null_keys()


if __name__ == "__main__":
    main()
