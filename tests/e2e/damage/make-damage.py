#!/usr/bin/env python3
"""Writes the damaged and overflowing tables of damage_e2e.py: tables drawn
by psql and pandoc, each damaged by one character, reStructuredText and
pandoc tables whose last column runs past its rule, and small drawings in
the manner of top's memory lines and of an nroff grid with an overstrike.

    /usr/bin/python3 tests/e2e/damage/make-damage.py    (as root, beside a running server)

Each case is <name>.txt; expected.json gives, per case, the rows its one
table must have and the source lines a warning must name (none: no warning
may be printed). The rows of the tool tables are the values the tool was
given; those of the RST table are docutils' reading, of the pandoc simple
table pandoc's own. Rows of null: the drawing cannot settle them, and every
value must be in the output or on a line a warning names.
"""

import json
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROWS = [("1", "Anna", "x"), ("2", "Bob", "y"), ("3", "Cy", "z"), ("4", "Di", "w")]
HEAD = ["id", "name", "note"]
QUERY = ("select * from (values " + ", ".join("(" + ", ".join(f"'{v}'" for v in r) + ")" for r in ROWS) +
         ") as t(id, name, note)")
# Each document begins with two lines of prose, so that the table's first
# line is line 3.
PROSE = "A table:\n\n"


def psql(options, query=QUERY):
    return subprocess.run(["su", "postgres", "-c", f'psql -X -q {options} -c "{query}"'],
                          capture_output=True, text=True, check=True).stdout


def replace(text, line, old, new):
    """`text` with the first `old` on line `line` (from 1, of the document)
    replaced by `new`."""
    lines = text.split("\n")
    assert old in lines[line - 1], (line, old, lines[line - 1])
    lines[line - 1] = lines[line - 1].replace(old, new, 1)
    return "\n".join(lines)


def sqlite(script):
    return subprocess.run(["sqlite3", ":memory:"], input=script, capture_output=True, text=True, check=True).stdout


def pandoc(html, writer):
    return subprocess.run(["pandoc", "-f", "html", "-t", writer], input=html, capture_output=True, text=True,
                          check=True).stdout


def docutils_rows(source):
    import docutils.core
    import docutils.nodes
    tree = docutils.core.publish_doctree(source, settings_overrides={"report_level": 5})
    table = next(iter(tree.traverse(docutils.nodes.table)))
    return [[" ".join(e.astext().split()) for e in row.traverse(docutils.nodes.entry)]
            for row in table.traverse(docutils.nodes.row)]


def rich_table(box, head, rows, show_lines=True):
    import io
    from rich import box as boxes
    from rich.console import Console
    from rich.table import Table
    table = Table(box=getattr(boxes, box), show_lines=show_lines)
    for h in head:
        table.add_column(h)
    for r in rows:
        table.add_row(*r)
    console = Console(file=io.StringIO(), width=80, color_system=None, legacy_windows=False)
    console.print(table)
    return console.file.getvalue()


def main():
    cases = {}
    rows = [HEAD] + [list(r) for r in ROWS]

    def case(name, text, expected_rows, warned):
        (HERE / f"{name}.txt").write_text(text, encoding="utf-8")
        cases[name] = {"rows": expected_rows, "warned": warned}

    # psql border 1, a record's bar replaced, lost or moved: every record
    # stays, the damaged line is named.
    ascii1 = PROSE + psql("-P border=1")
    unicode1 = PROSE + psql("-P border=1 -P linestyle=unicode")
    case("psql-border-1-bar-replaced", replace(ascii1, 6, " 2  | Bob", " 2  x Bob"), rows, [6])
    case("psql-border-1-bar-lost", replace(ascii1, 6, " 2  | Bob", " 2   Bob"), rows, [6])
    case("psql-border-1-bar-added", replace(ascii1, 7, " 3  | Cy ", " 3  | Cy| "),
         rows[:3] + [["3", "Cy|", "z"]] + rows[4:], [7])
    case("psql-border-1-unicode-bar-blank", replace(unicode1, 6, " 2  │ Bob", " 2    Bob"), rows, [6])
    case("psql-border-1-unicode-header-bar-lost", replace(unicode1, 3, " id │ name", " id  name"), rows, [3])
    # A junction of the rule replaced: the bars above and below it still
    # part the columns, and the rule is named.
    case("psql-border-1-junction-lost", replace(unicode1, 4, "┼──────┼", "┼───────"), rows, [4])
    # A last record of two columns that lost its one bar has no frame
    # character left: it is named, as psql's count of rows shows it.
    two = PROSE + psql("-P border=1 -P linestyle=unicode", "select * from (values ('1', 'Anna'), ('2', 'Bob')) as t(id, name)")
    case("psql-border-1-last-record-bare", replace(two, 6, " 2  │ Bob", " 2    Bob"), [["id", "name"], ["1", "Anna"]],
         [6])

    # psql border 0 with a '+' typed inside a value, no mark of a continued
    # value (that stands in the gap): the record below keeps its first
    # value whole.
    plus = PROSE + psql("-P border=0", "select * from (values ('beta71', '4285', 'Москва19'), "
                                       "('Zürich99', 'kappa65', 'sigma93')) as t(q780, ёлка16, \\\"3.1462\\\")")
    case("psql-border-0-plus-in-value", replace(plus, 5, "4285   ", "4285 + "),
         [["q780", "ёлка16", "3.1462"], ["beta71", "4285 +", "Москва19"], ["Zürich99", "kappa65", "sigma93"]], [])

    # psql border 0: a stray character in its rule, and in its count of
    # rows, are read as the rule and the count, and named; a rule a
    # deleted character left out of its columns makes no table, and the
    # header and records around it are named, beside another table too.
    border0 = PROSE + psql("-P border=0")
    case("psql-border-0-rule-stray", replace(PROSE + psql("-P border=0 -P linestyle=unicode"), 4, "── ────", "── ─#──"),
         rows, [4])
    case("psql-border-0-count-damaged", replace(border0, 9, "(4 rows)", "(4-rows)"), rows, [9])
    case("psql-border-0-rule-shifted", replace(border0, 4, "-- ----", "--- ----") + "\n" + psql("-P border=1"),
         None, [3, 4, 5, 6, 7, 8, 9])
    # A gap of the rule filled: two columns' text under one run, named.
    case("psql-border-0-gap-filled", replace(border0, 4, "---- ----", "---------"), None, [4])
    # Grids: a bar a character replaced in a one-line band, and a
    # junction lost over a barred band, join cells; they are named.
    border2 = PROSE + psql("-P border=2")
    case("psql-border-2-header-bar-replaced", replace(border2, 4, "| id | name", "| id + name"), None, [4])
    # The rule under the header with its right junction replaced: the
    # rows above and below it are read as one, and the rule is named.
    lines = border2.split("\n")
    assert lines[4].endswith("+"), lines
    lines[4] = lines[4][:-1] + "│"
    # Its body reads as one row, which psql's count of rows names as well.
    case("psql-border-2-rule-end-replaced", "\n".join(lines), None, list(range(3, 11)))
    case("psql-border-2-junction-lost", replace(border2, 3, "+----+------+", "+----+-------"), None, [3])

    # pandoc's multiline table: a top rule one character short, and a
    # stray character past the rules.
    html = ("<table><tr><th>Name</th><th>Note</th></tr><tr><td>Anna</td><td>one two three</td></tr>"
            "<tr><td>Bob</td><td>short</td></tr><tr><td>Cy</td><td>last one</td></tr></table>")
    multiline = PROSE + pandoc(html, "markdown-pipe_tables-grid_tables-simple_tables")
    lines = multiline.split("\n")
    lines[2] = lines[2][:-1]
    multi_rows = [["Name", "Note"], ["Anna", "one two three"], ["Bob", "short"], ["Cy", "last one"]]
    case("pandoc-multiline-short-top", "\n".join(lines), multi_rows, [])
    lines = multiline.split("\n")
    lines[7] = lines[7].ljust(len(lines[2]) + 2) + "#"
    case("pandoc-multiline-stray-character", "\n".join(lines), [["Name", "Note"], ["Anna", "one two three"],
                                                                 ["Bob", "short" + " " * 12 + "#"], ["Cy", "last one"]], [8])

    # A character in the top rule where the header rule has its gap: the
    # top rule is no rule of a table of its own over the header alone; the
    # records are kept, the line named.
    lines = multiline.split("\n")
    gap = lines[4].index(" ", len(lines[4]) - len(lines[4].lstrip()))
    lines[2] = lines[2][:gap] + "#" + lines[2][gap + 1:]
    case("pandoc-multiline-top-rule-stray", "\n".join(lines), None, [3])

    simple_html = ("<table><tr><th>Name</th><th>City</th></tr><tr><td>Anna</td><td>Oslo</td></tr>"
                   "<tr><td>Bob</td><td>Rome</td></tr><tr><td>Cy</td><td>Wien</td></tr></table>")
    # An RST table (pandoc's) whose top rule a character damaged: still its
    # top, not a line of its header.
    rst_drawn = PROSE + pandoc(simple_html, "rst")
    lines = rst_drawn.split("\n")
    assert set(lines[2]) == {"=", " "}, lines
    lines[2] = "#" + lines[2][1:]
    case("rst-top-rule-damaged", "\n".join(lines), [["Name", "City"], ["Anna", "Oslo"], ["Bob", "Rome"], ["Cy", "Wien"]],
         [3])

    # The last column's text running past its rule: docutils' and pandoc's
    # readings.
    rst = "=====  ====\nName   Note\n=====  ====\nAnna   short\nBob    a value past\nCy     last\n=====  ====\n"
    case("rst-simple-overflow", PROSE + rst, docutils_rows(rst), [])
    simple = "Name    Note\n------  ----\nAnna    short\nBob     a value that runs past\nCy      last\n"
    assert "<td>a value that runs past</td>" in subprocess.run(["pandoc", "-f", "markdown", "-t", "html"], input=simple,
                                                               capture_output=True, text=True).stdout
    case("pandoc-simple-overflow", PROSE + simple, [["Name", "Note"], ["Anna", "short"],
                                                    ["Bob", "a value that runs past"], ["Cy", "last"]], [])

    # A stray character before a record of pandoc's simple table: the
    # records under it stay the table's.
    drawn = PROSE + pandoc(simple_html, "markdown-pipe_tables-grid_tables-multiline_tables")
    lines = drawn.split("\n")
    assert lines[5].startswith("  Bob"), lines
    lines[5] = "#" + lines[5][1:]
    case("pandoc-simple-stray-character", "\n".join(lines),
         [["Name", "City"], ["Anna", "Oslo"], ["# Bob", "Rome"], ["Cy", "Wien"]], [])

    # Labels left of an open frame, two spaces from it (top's memory lines
    # are labelled so): named, not dropped.
    top = ("            total |   free |  used\n"
           "         ---------+--------+------\n"
           "MiB Mem   24105.1 | 2238.9 | 505.9\n"
           "MiB Swap      0.0 |    0.0 |   0.0\n")
    case("open-frame-labels", PROSE + top, [["total", "free", "used"], ["24105.1", "2238.9", "505.9"],
                                            ["0.0", "0.0", "0.0"]], [5, 6])

    # An ASCII grid with a line whose bars a value one character too wide
    # moved, and one whose bars an nroff overstrike ("+\bo", a bullet)
    # moved: read by the bars in order, as the box-drawn grid is.
    grid = ("+----+------+-----+------+\n"
            "| id | name | qty | note |\n"
            "+----+------+-----+------+\n"
            "| 1  | Anna | 10  | x    |\n"
            "| 2  | Bobby | 20  | y    |\n"
            "| 3  | Cy   | 30  | z    |\n"
            "+----+------+-----+------+\n")
    grid_rows = [["id", "name", "qty", "note"], ["1", "Anna", "10", "x"], ["2", "Bobby", "20", "y"],
                 ["3", "Cy", "30", "z"]]
    case("ascii-grid-crooked", PROSE + grid, grid_rows, [])
    box = ("┌────┬──────┬─────┬──────┐\n"
           "│ id │ name │ qty │ note │\n"
           "├────┼──────┼─────┼──────┤\n"
           "│ 1  │ Anna │ 10  │ x    │\n"
           "│ 2  │ Bobby │ 20  │ y    │\n"
           "│ 3  │ Cy   │ 30  │ z    │\n"
           "└────┴──────┴─────┴──────┘\n")
    case("box-grid-crooked", PROSE + box, grid_rows, [])
    overstrike = grid.replace("| Bobby | 20", "| +\bo Bo | 20")
    case("ascii-grid-overstrike", PROSE + overstrike,
         [grid_rows[0], grid_rows[1], ["2", "+\u2408o Bo", "20", "y"], grid_rows[3]], [])

    # A grid line that lost its left bar, and a last record of an open
    # frame that lost its one bar: named, not dropped.
    ruled = ("+----+------+\n| id | name |\n+----+------+\n| 1  | Anna |\n+----+------+\n"
             " 2  | Bob  |\n+----+------+\n| 3  | Cy   |\n+----+------+\n")
    case("ascii-grid-left-bar-lost", PROSE + ruled, None, [8])
    bare = " id | name\n----+------\n 1  | Anna\n 2    Bob\n"
    case("open-frame-last-record-bare", PROSE + bare + "\nThe end.\n", [["id", "name"], ["1", "Anna"]], [6])

    # psql border 2: a bar replaced in a body without rules joins the
    # cells beside it over the body: named where it breaks, and the records
    # it leaves merged are named as read by guess.
    border2 = PROSE + psql("-P border=2")
    case("psql-border-2-bar-replaced", replace(border2, 7, "| 2  | Bob ", "| 2  x Bob "), None, list(range(3, 11)))

    # A rule a character broke inside a grid: the rows above and below it
    # are read as one, and named.
    broken = grid.split("\n")
    broken[2] = "+----+--#---+-----+------+"
    case("ascii-grid-broken-rule", PROSE + "\n".join(broken), None, [5])
    # rich's SIMPLE box with rows ruled apart (show_lines): its rules are
    # lines of spaces, saved as empty lines once trailing spaces are
    # stripped. Every row stays the table's; a row a character moved, or
    # one whose values a bar typed in a gap joined, is named.
    simple = "\n".join(line.rstrip() for line in rich_table("SIMPLE", HEAD, ROWS).split("\n"))
    case("rich-simple-rows-parted", PROSE + simple, rows, [])
    lines = (PROSE + simple).split("\n")
    assert lines[11].startswith("  4 "), lines
    case("rich-simple-row-shifted", "\n".join(lines[:11] + [lines[11][1:]] + lines[12:]), rows, [12])
    case("rich-simple-bar-in-gap", replace(PROSE + simple, 8, "2    Bob", "2  | Bob"),
         rows[:2] + [["2", "| Bob", "y"]] + rows[3:], [8])
    # A character typed left of a row's rule: the table ends above it, and
    # that row and the rows under it are named.
    lines = (PROSE + simple).split("\n")
    assert lines[7].startswith("  2 "), lines
    lines[7] = "x" + lines[7][1:]
    case("rich-simple-stray-left-of-row", "\n".join(lines), None, [8, 10, 12])
    case("rich-simple-last-row-joined", replace(PROSE + simple, 12, "4    Di", "4  | Di"), rows[:4], [12])
    # sqlite3's Markdown table: a row whose first bar became a heading's
    # mark, and a delimiter row with a letter in it, end nothing.
    selects = " union all ".join("select " + ", ".join(f"'{v}' as {h}" for v, h in zip(r, HEAD)) for r in ROWS)
    markdown = PROSE + sqlite(".headers on\n.mode markdown\n" + selects + ";\n")
    case("sqlite3-markdown-heading-mark", replace(markdown, 6, "| 2 ", "# 2 "),
         rows[:2] + [["# 2", "Bob", "y"]] + rows[3:], [6])
    case("sqlite3-markdown-delimiter-damaged", replace(markdown, 4, "|---", "|-x-"), rows, [4])
    # A character in one edge of a grid's top rule, the other edges bare:
    # the rule stays a rule (no row of that character over the header),
    # and the line is named.
    table = PROSE + sqlite(".headers on\n.mode table\n" + selects + ";\n")
    case("sqlite3-table-top-rule-stray", replace(table, 3, "+------+", "+--x---+"), rows, [3])
    # Two columns: the one junction of psql's border 1 rule replaced by a
    # letter, and the one gap of its border 0 rule filled by one. The bars
    # and the header's columns still part them; the rule is named.
    pair = "select * from (values ('1', 'Anna'), ('2', 'Bob')) as t(id, name)"
    pair_rows = [["id", "name"], ["1", "Anna"], ["2", "Bob"]]
    case("psql-border-1-junction-letter", replace(PROSE + psql("-P border=1", pair), 4, "----+---", "----x---"),
         pair_rows, [4])
    case("psql-border-0-gap-letter", replace(PROSE + psql("-P border=0", pair), 4, "-- ----", "--x----"),
         pair_rows, [4])
    (HERE / "expected.json").write_text(json.dumps(cases, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
