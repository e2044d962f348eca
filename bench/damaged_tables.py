#!/usr/bin/env python3
"""Tool tables damaged one character at a time: nothing lost without a word.

Draws tables of random values with the tools people paste tables from
(psql in every border and line style, sqlite3's box, table, column,
markdown and qbox modes, rich's boxes, tabulate's formats, pandoc's
Markdown and reStructuredText tables) and with two generators of this
script (ASCII grids and reStructuredText simple tables, whose rows are
docutils' own reading), then damages each drawing by one character deleted,
inserted or replaced at a frame character or a space. Each drawing, whole
and damaged, is converted with a built boxlift to JSON and checked:

- a damaged table is `exact` when it gives the table's rows and no
  warning (a character the damage put beside a value may stand in its
  cell: it is the drawing's text now), `warned` when the run printed a warning, `silent` when a value
  is neither in a cell of the output nor on a line a warning names (a
  silent loss), `stopped` when the run ended with an error (no table left
  to find: loud, not silent); `wrong` counts the tables read to other rows
  than the tool's with no warning at all (values kept, cells misplaced);
- an undamaged original must give exactly its rows with no warning.

Prints the counts per family and the first failures; exits with 1 on any
silent loss, or any original read otherwise without a warning (an original
read otherwise and warned of is counted, not failed).

    /usr/bin/python3 bench/damaged_tables.py [--boxlift PATH] [--count N] [--seed S]
                                             [--family TEXT ...] [--show K]

`--count` is the number of tables per family (1000 by default);
`--family TEXT` (repeatable) keeps the families whose name holds TEXT. The
tools come from Debian: sqlite3, pandoc, python3-rich, python3-tabulate,
python3-docutils (run with the system's /usr/bin/python3); the psql families
need a PostgreSQL server the user reaches (as root: as the postgres user).
A family whose tool is missing is left out and named. psql, sqlite3 and
pandoc draw all the tables of a family in one call.
"""

import argparse
import html
import io
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

try:
    from tabulate import tabulate, tabulate_formats
except ImportError:
    tabulate = None
try:
    from rich import box as rich_box
    from rich.console import Console
    from rich.table import Table
except ImportError:
    rich_box = None
try:
    import docutils.core
    import docutils.nodes
    import docutils.utils
except ImportError:
    docutils = None

ROOT = Path(__file__).resolve().parent.parent
SETTINGS = (
    "AttributesTable={}\r\nUseCaption=N\r\nAttributesCaption={}\r\nFirstTagsInCaption={}\r\n"
    "LastTagsInCaption={}\r\nTextCaption={}\r\nFirstCaptionNum=1\r\nAttributesTR={}\r\n"
    "UpTH=0\r\nLeftTH=0\r\nAttributesTH={}\r\nFirstTagsInTH={}\r\nLastTagsInTH={}\r\n"
    "AttributesTD={}\r\nFirstTagsInTD={}\r\nLastTagsInTD={}\r\nDelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=N\r\nRecode=3\r\nUseLRaquo=N\r\n"
)
WORDS = ["alpha", "beta", "gamma", "Борис", "ёлка", "Zürich", "x1", "q7", "delta", "omega", "kappa", "sigma",
         "42", "3.14", "tau", "rho", "Москва", "Oslo", "Wien", "Rom"]
# What a damaged character becomes, or what is inserted.
REPLACEMENTS = [" ", "x", "│", "─", "┼", "|", "-", "+", "#", "=", ":"]
SPLIT = "@@@@"


def is_frame(c):
    return c in "+-=|:" or 0x2500 <= ord(c) <= 0x257F


# ---- tables of values ------------------------------------------------------

def values(rng, columns=None, rows=None):
    """A header and records of distinct values, so that each is found by
    itself."""
    columns = columns or rng.randint(2, 4)
    rows = rows or rng.randint(1, 4)
    used = set()

    def value():
        while True:
            w = rng.choice(WORDS) + str(rng.randint(0, 99))
            if w not in used:
                used.add(w)
                return w
    return [value() for _ in range(columns)], [[value() for _ in range(columns)] for _ in range(rows)]


class Case:
    def __init__(self, family, head, body, drawing, rows=None):
        self.family = family
        self.head = head
        self.body = body
        self.drawing = drawing.rstrip("\n")
        # The rows a reader must give: the tool's own cells.
        self.rows = rows if rows is not None else [head] + body
        self.values = head + [v for r in body for v in r]


# ---- the families ----------------------------------------------------------

def sql_literal(v):
    return "'" + v.replace("'", "''") + "'"


def psql_family(border, style):
    def draw(rng, count):
        tables = [values(rng) for _ in range(count)]
        script = []
        for head, body in tables:
            rows = ", ".join("(" + ", ".join(sql_literal(v) for v in r) + ")" for r in body)
            names = ", ".join('"' + h + '"' for h in head)
            script.append(f"select * from (values {rows}) as t({names});")
            script.append(f"\\echo {SPLIT}")
        command = ["psql", "-X", "-q", "-P", f"border={border}", "-P", f"linestyle={style}", "-P", "pager=off"]
        if os.geteuid() == 0:
            command = ["su", "postgres", "-c", shlex.join(command)]
        out = subprocess.run(command, input="\n".join(script), capture_output=True, text=True, check=True).stdout
        drawings = out.split(SPLIT + "\n")
        return [Case(None, h, b, d) for (h, b), d in zip(tables, drawings)]
    return draw


def psql_available():
    if shutil.which("psql") is None:
        return False
    command = ["psql", "-X", "-q", "-c", "select 1"]
    if os.geteuid() == 0:
        command = ["su", "postgres", "-c", shlex.join(command)]
    try:
        return subprocess.run(command, capture_output=True, timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def sqlite_family(mode):
    def draw(rng, count):
        tables = [values(rng) for _ in range(count)]
        script = [".headers on", f".mode {mode}"]
        for head, body in tables:
            selects = []
            for k, r in enumerate(body):
                cols = ", ".join(sql_literal(v) + (f' as "{h}"' if k == 0 else "") for v, h in zip(r, head))
                selects.append("select " + cols)
            script.append(" union all ".join(selects) + ";")
            script.append(f".print {SPLIT}")
        out = subprocess.run(["sqlite3", ":memory:"], input="\n".join(script) + "\n", capture_output=True,
                             text=True, check=True).stdout
        drawings = out.split(SPLIT + "\n")
        cases = []
        for (h, b), d in zip(tables, drawings):
            # qbox quotes the values of the records.
            rows = [h] + [["'" + v + "'" for v in r] for r in b] if mode == "qbox" else None
            cases.append(Case(None, h, b, d, rows))
        return cases
    return draw


RICH_BOXES = {
    "rich boxed": ["ROUNDED", "SQUARE", "HEAVY_HEAD", "DOUBLE_EDGE", "HEAVY", "DOUBLE", "SQUARE_DOUBLE_HEAD"],
    "rich ASCII": ["ASCII", "ASCII2", "ASCII_DOUBLE_HEAD"],
    "rich open": ["MINIMAL", "MINIMAL_HEAVY_HEAD", "SIMPLE", "SIMPLE_HEAD", "SIMPLE_HEAVY", "MARKDOWN"],
}


def rich_family(name):
    boxes = [b for b in RICH_BOXES[name] if hasattr(rich_box, b)]

    def draw(rng, count):
        cases = []
        for _ in range(count):
            head, body = values(rng)
            table = Table(box=getattr(rich_box, rng.choice(boxes)), show_lines=rng.random() < 0.3)
            for h in head:
                table.add_column(h)
            for r in body:
                table.add_row(*r)
            console = Console(file=io.StringIO(), width=200, color_system=None, legacy_windows=False)
            console.print(table)
            cases.append(Case(None, head, body, "\n".join(l.rstrip() for l in console.file.getvalue().split("\n"))))
        return cases
    return draw


TABULATE_FORMATS = {
    "tabulate grid": ["grid", "fancy_grid", "simple_grid", "rounded_grid", "heavy_grid", "double_grid",
                      "mixed_grid", "psql", "outline", "fancy_outline"],
    "tabulate open": ["pipe", "github", "orgtbl", "presto"],
    "tabulate spaced": ["simple", "rst"],
}


def tabulate_family(name):
    formats = [f for f in TABULATE_FORMATS[name] if tabulate is not None and f in tabulate_formats]

    def draw(rng, count):
        cases = []
        for _ in range(count):
            head, body = values(rng)
            cases.append(Case(None, head, body, tabulate(body, headers=head, tablefmt=rng.choice(formats),
                                                         disable_numparse=True)))
        return cases
    return draw


PANDOC_WRITERS = {
    "pandoc simple": "markdown-pipe_tables-grid_tables-multiline_tables",
    "pandoc multiline": "markdown-pipe_tables-grid_tables-simple_tables",
    "pandoc grid": "markdown-pipe_tables-simple_tables-multiline_tables",
    "pandoc pipe": "markdown-simple_tables-multiline_tables-grid_tables",
    "pandoc rst": "rst",
}


def pandoc_family(name):
    def draw(rng, count):
        tables = [values(rng) for _ in range(count)]
        parts = []
        for head, body in tables:
            cells = lambda r, tag: "".join(f"<{tag}>{html.escape(v)}</{tag}>" for v in r)
            parts.append("<table><thead><tr>" + cells(head, "th") + "</tr></thead><tbody>" +
                         "".join("<tr>" + cells(r, "td") + "</tr>" for r in body) + "</tbody></table>")
            parts.append(f"<p>{SPLIT}</p>")
        out = subprocess.run(["pandoc", "-f", "html", "-t", PANDOC_WRITERS[name], "--columns=200"],
                             input="\n".join(parts), capture_output=True, text=True, check=True).stdout
        drawings = [d.strip("\n") for d in out.split(SPLIT)]
        return [Case(None, h, b, d) for (h, b), d in zip(tables, drawings)]
    return draw


def ascii_grid_family(rng, count):
    cases = []
    for _ in range(count):
        head, body = values(rng)
        widths = [max(len(r[k]) for r in [head] + body) + rng.randint(0, 3) for k in range(len(head))]
        rule = lambda c: "+" + "+".join(c * (w + 2) for w in widths) + "+"
        line = lambda r: "|" + "|".join(" " + v.ljust(w) + " " for v, w in zip(r, widths)) + "|"
        ruled = rng.random() < 0.5
        lines = [rule("-"), line(head), rule("=" if rng.random() < 0.5 else "-")]
        for k, r in enumerate(body):
            lines.append(line(r))
            if ruled and k + 1 < len(body):
                lines.append(rule("-"))
        lines.append(rule("-"))
        cases.append(Case(None, head, body, "\n".join(lines)))
    return cases


def docutils_rows(source):
    """docutils' reading of the one table of `source`: its rows of texts,
    or None when it reads no table or reports a problem."""
    settings = {"report_level": 5, "halt_level": 5, "warning_stream": io.StringIO()}
    tree = docutils.core.publish_doctree(source, settings_overrides=settings)
    if tree.next_node(docutils.nodes.system_message) is not None:
        return None
    tables = list(tree.findall(docutils.nodes.table)) if hasattr(tree, "findall") else \
        list(tree.traverse(docutils.nodes.table))
    if len(tables) != 1:
        return None
    rows = []
    for row in tables[0].traverse(docutils.nodes.row):
        rows.append([" ".join(e.astext().split()) for e in row.traverse(docutils.nodes.entry)])
    return rows


def rst_simple_family(rng, count):
    """reStructuredText simple tables: `=` rules whose runs are the columns;
    now and then the last column's text runs past its rule, which docutils
    allows."""
    cases = []
    while len(cases) < count:
        head, body = values(rng)
        widths = [max(len(r[k]) for r in [head] + body) + rng.randint(0, 2) for k in range(len(head))]
        if rng.random() < 0.25:
            widths[-1] = max(1, widths[-1] - rng.randint(1, 4))  # overflow past the last rule
        rule = "  ".join("=" * w for w in widths)
        line = lambda r: "  ".join(v.ljust(w) for v, w in zip(r, widths)).rstrip()
        drawing = "\n".join([rule, line(head), rule] + [line(r) for r in body] + [rule])
        rows = docutils_rows(drawing + "\n")
        if rows is None or rows != [head] + body:
            continue
        cases.append(Case(None, head, body, drawing))
    return cases


def families():
    """(name, drawer, what it needs or None when available)."""
    out = []
    have_psql = psql_available()
    for border in (0, 1, 2):
        for style in ("ascii", "old-ascii", "unicode"):
            out.append((f"psql border {border} {style}", psql_family(border, style),
                        None if have_psql else "a PostgreSQL server"))
    for mode in ("box", "table", "column", "markdown", "qbox"):
        out.append((f"sqlite3 {mode}", sqlite_family(mode), None if shutil.which("sqlite3") else "sqlite3"))
    for name in RICH_BOXES:
        out.append((name, rich_family(name) if rich_box else None, None if rich_box else "python3-rich"))
    for name in TABULATE_FORMATS:
        out.append((name, tabulate_family(name), None if tabulate else "python3-tabulate"))
    for name in PANDOC_WRITERS:
        out.append((name, pandoc_family(name), None if shutil.which("pandoc") else "pandoc"))
    out.append(("RST simple", rst_simple_family, None if docutils else "python3-docutils"))
    out.append(("ASCII grid", ascii_grid_family, None))
    return out


# ---- damage and checks -----------------------------------------------------

def damage(drawing, rng):
    """The drawing with one frame character or space deleted, replaced or
    preceded by an inserted character; values are never touched inside."""
    lines = drawing.split("\n")
    spots = [(y, x) for y, line in enumerate(lines) for x, c in enumerate(line) if is_frame(c) or c == " "]
    if not spots:
        return drawing, None
    y, x = rng.choice(spots)
    old = lines[y][x]
    how = rng.choice(("delete", "insert", "replace"))
    added = None
    if how == "delete":
        lines[y] = lines[y][:x] + lines[y][x + 1:]
    elif how == "insert":
        added = rng.choice(REPLACEMENTS)
        lines[y] = lines[y][:x] + added + lines[y][x:]
    else:
        added = rng.choice([r for r in REPLACEMENTS if r != old])
        lines[y] = lines[y][:x] + added + lines[y][x + 1:]
    return "\n".join(lines), added


def same_rows(tables, rows, added):
    """Whether `tables` is the one table of `rows`, a character the damage
    added standing in a cell beside its text allowed for (it is text of the
    drawing now)."""
    if len(tables) != 1 or len(tables[0]) != len(rows):
        return False
    for got, want in zip(tables[0], rows):
        if len(got) != len(want):
            return False
        for g, w in zip(got, want):
            if g != w and not (added and added.strip() and beside_value(g, w, added)):
                return False
    return True


def beside_value(got, want, added):
    """Whether cell text `got` is value `want` with the character the
    damage added standing in it: in place of a blank (`x121 x`), or typed
    against the value (`x121x`, `xx121`), which then reads as the
    drawing's text."""
    if normal(got.replace(added, " ")) == want:
        return True
    at = got.find(added)
    while at >= 0:
        if normal(got[:at] + " " + got[at + 1:]) == want or normal(got[:at] + got[at + 1:]) == want:
            return True
        at = got.find(added, at + 1)
    return False


def warned_lines(console):
    lines = set()
    for m in re.finditer(r"Warning: lines? (\d+)(?:-(\d+))?:", console):
        first = int(m.group(1))
        last = int(m.group(2) or first)
        lines.update(range(first, last + 1))
    return lines


def normal(text):
    return " ".join(text.split())


class Converter:
    def __init__(self, boxlift, tmp):
        self.boxlift = boxlift
        self.settings = Path(tmp) / "s.ini"
        self.settings.write_bytes(SETTINGS.encode())
        self.source = Path(tmp) / "t.txt"

    def run(self, drawing, companion=False):
        """Exit code, the tables' rows, the console output. Prose stands
        above and below, so that line numbers are those of a document;
        `companion` puts an ASCII grid of its own under the prose."""
        self.source.write_text("A table:\n\n" + drawing + "\n\nThe end.\n" + (COMPANION if companion else ""),
                               encoding="utf-8")
        result = subprocess.run([self.boxlift, "--no-wait", "--to=json", str(self.settings), str(self.source), "-"],
                                stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
        console = result.stderr.decode("utf-8", "replace")
        tables = []
        if result.returncode == 0:
            tables = [[[normal(c or "") for c in r] for r in t["rows"]]
                      for t in json.loads(result.stdout.decode("utf-8"))["tables"]]
        return result.returncode, tables, console


FIRST_LINE = 3  # of the drawing, in the document Converter.run writes
# Another table under a drawing that left none: what a document of several
# tables shows of it.
COMPANION = "\n+------+------+\n| name | note |\n+------+------+\n| Anna | x    |\n+------+------+\n"


def named_beside_other(converter, case, damaged):
    """Whether a damaged drawing that left no table is named, or read with
    every value, in a document with another table."""
    code, tables, console = converter.run(damaged, companion=True)
    if code != 0:
        return False
    drawn = set(range(FIRST_LINE, FIRST_LINE + damaged.count("\n") + 1))
    return bool(warned_lines(console) & drawn) or not lost_values(case, damaged, tables, console)


def lost_values(case, drawing, tables, console):
    cells = [c for t in tables for r in t for c in r if c]
    warned = warned_lines(console)
    lines = drawing.split("\n")
    lost = []
    for v in case.values:
        if any(v in c for c in cells):
            continue
        where = [FIRST_LINE + y for y, line in enumerate(lines) if v in line]
        if where and all(w in warned for w in where):
            continue
        lost.append(v)
    return lost


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    parser.add_argument("--count", type=int, default=1000, help="tables per family")
    parser.add_argument("--seed", type=int, default=26)
    parser.add_argument("--family", action="append", default=[], help="only the families whose name holds this")
    parser.add_argument("--show", type=int, default=3, help="failures shown per family")
    parser.add_argument("--show-wrong", action="store_true", help="show the tables read otherwise without a warning too")
    parser.add_argument("--show-stopped", action="store_true", help="show the runs stopped without a warning too")
    args = parser.parse_args()
    chosen = [f for f in families() if not args.family or any(t.lower() in f[0].lower() for t in args.family)]
    failures = 0
    header = f"{'family':<26} {'tables':>6} {'exact':>6} {'warned':>6} {'silent':>6} {'named':>6} {'stopped':>7}" \
             f" {'wrong':>6}  originals exact"
    print(header)
    shown = []
    totals = [0] * 8
    with tempfile.TemporaryDirectory() as tmp:
        converter = Converter(args.boxlift, tmp)
        for name, draw, missing in chosen:
            if missing:
                print(f"{name:<26} left out: needs {missing}")
                continue
            rng = random.Random(f"{args.seed}/{name}")
            cases = draw(rng, args.count)
            exact = warned = silent = named = stopped = wrong = originals = 0
            shows = 0
            for case in cases:
                code, tables, console = converter.run(case.drawing)
                if code == 0 and tables == [case.rows] and "Warning" not in console:
                    originals += 1
                else:
                    # An original read otherwise without a word, or losing
                    # a value silently, fails the run; one read otherwise
                    # and warned of is only counted.
                    if code != 0 or lost_values(case, case.drawing, tables, console) or "Warning" not in console:
                        failures += 1
                    if shows < args.show:
                        shows += 1
                        shown.append((name, "original not exact", case.drawing, tables, console))
                damaged, added = damage(case.drawing, rng)
                code, tables, console = converter.run(damaged)
                if code != 0:
                    # No table left: loud by the exit code here, but in a
                    # document with other tables only a warning names it.
                    if "Warning" in console or named_beside_other(converter, case, damaged):
                        named += 1
                    else:
                        stopped += 1
                        if args.show_stopped and shows < args.show:
                            shows += 1
                            shown.append((name, "stopped without a warning", damaged, tables, console))
                    continue
                lost = lost_values(case, damaged, tables, console)
                if "Warning" in console:
                    warned += 1
                elif same_rows(tables, case.rows, added):
                    exact += 1
                elif not lost:
                    wrong += 1
                    if args.show_wrong and shows < args.show:
                        shows += 1
                        shown.append((name, "read otherwise, unwarned", damaged, tables, console))
                if lost:
                    silent += 1
                    if shows < args.show:
                        shows += 1
                        shown.append((name, f"lost {lost}", damaged, tables, console))
            counts = [len(cases), exact, warned, silent, named, stopped, wrong, originals]
            totals = [a + b for a, b in zip(totals, counts)]
            print(f"{name:<26} {len(cases):>6} {exact:>6} {warned:>6} {silent:>6} {named:>6} {stopped:>7} {wrong:>6}"
                  f"  {originals}/{len(cases)}", flush=True)
            failures += silent
    print(f"{'all':<26} {totals[0]:>6} {totals[1]:>6} {totals[2]:>6} {totals[3]:>6} {totals[4]:>6} {totals[5]:>7}"
          f" {totals[6]:>6}  {totals[7]}/{totals[0]}")
    for name, what, drawing, tables, console in shown:
        tail = [l for l in console.splitlines() if "Warning" in l or "Error" in l]
        print(f"---- {name}: {what}\n{drawing}\n  read: {tables}\n  " + "\n  ".join(tail))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
