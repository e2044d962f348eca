#!/usr/bin/env python3
"""How well boxlift recovers one row per record from real tool tables.

Draws tables of random records with sqlite3, psql, python3-tabulate and
python3-rich (box-drawn, ASCII grids, open frames and, for sqlite3 with wide
characters, crooked frames; and tables drawn with spaces, by those tools,
pandoc and an RST writer checked by docutils), converts them with a built boxlift and prints, per family, how
many tables come out as exactly one HTML row per record (header and footer
rows included) with the right cell texts, and how many have a record wrongly
split into several rows or several records wrongly merged into one.

    python3 bench/records.py [--boxlift PATH] [--tables N] [--seed S]
                             [--rows auto|drawn|lines] [--keep DIR]
                             [--fixtures DIR --per-family K]

Cell texts are compared with all white space removed: a tool that wraps a
value drops or moves the spaces at the wrap, and the HTML keeps one line of
the cell per source line. psql needs a running server that the current user
(or, when run as root, the user postgres) can reach; without one the psql
families are left out and the script says so. It asserts nothing.

--fixtures writes K tables per family into DIR as <family>.txt (the tool's
output, UTF-8) and <family>.json (the expected rows of each table), for the
end-to-end tests, which need no tool and no server.
"""

import argparse
import html
import html.parser
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

ASCII_WORDS = ("alpha beta gamma delta report total north south ledger item price amount "
               "status open closed pending west east value sample kernel 42 7 1999 3.14 "
               "user admin guest row data table count mean max min").split()
CYRILLIC_WORDS = "Анна Борис отчёт сумма склад итого город Москва товар цена остаток север юг".split()
CJK_WORDS = "数据 表格 東京 価格 合計 北京 用户 状态".split()
EMOJI = ["🚀", "🙂", "🍎", "🌍"]

SETTINGS = """UpTH=1
LeftTH=0
AttributesTH={}
FirstTagsInTH={}
LastTagsInTH={}
AttributesTable={}
AttributesTR={}
AttributesTD={}
FirstTagsInTD={}
LastTagsInTD={}
UseCaption=N
FirstCaptionNum=1
TextCaption={}
AttributesCaption={}
FirstTagsInCaption={}
LastTagsInCaption={}
DelSpaceInCells=Y
UseNbspInSpaceCells=N
UseLRaquo=N
Recode=3
"""


# ---------------------------------------------------------------- records

def word(rng, wide=True):
    r = rng.random()
    if not wide:
        return rng.choice(ASCII_WORDS) if r < 0.7 else rng.choice(CYRILLIC_WORDS)
    if r < 0.6:
        return rng.choice(ASCII_WORDS)
    if r < 0.8:
        return rng.choice(CYRILLIC_WORDS)
    if r < 0.93:
        return rng.choice(CJK_WORDS)
    return rng.choice(EMOJI)


def value(rng, multiline=True, wide=True):
    r = rng.random()
    if r < 0.07:
        return ""
    if r < 0.19:
        return " ".join(word(rng, wide) for _ in range(rng.randint(5, 14)))
    if multiline and r < 0.26:
        return "\n".join(" ".join(word(rng, wide) for _ in range(rng.randint(1, 3)))
                         for _ in range(rng.randint(2, 3)))
    return " ".join(word(rng, wide) for _ in range(rng.randint(1, 3)))


FIRST_NAMES = ("Anna jo eve fay Max Dora Gus Li Omar Ines Борис Ёлка Нина Пётр Zoë José Søren 美咲 陳 "
               "Wolfgang-Amadeus Mary-Jane").split()
CITIES = ["Zürich", "Rome", "Москва", "東京", "New York", "São Paulo", "Oslo", "Kraków", "Lyon", "Санкт-Петербург",
          "Cape Town", "Tel Aviv", "北京", "Reykjavík"]
DOMAINS = ["x.org", "example.com", "mail.example.net", "university.edu", "почта.рф", "corp.example.co.uk"]


def query_records(rng, multiline=False, wide=True):
    """Column names and rows of a query's result: an id (or, in one table in
    four, a first column that may be empty too), short names, long e-mails,
    cities, scores and dates, each value empty (NULL) three times in ten; no
    value holds a line break."""
    def name():
        n = rng.choice(FIRST_NAMES)
        return n if wide or not any(unicodedata.east_asian_width(c) in "WF" for c in n) else "Kim"

    def email():
        local = ".".join(rng.choice(FIRST_NAMES[:-4] if False else [n for n in FIRST_NAMES if n.isascii() or n[0] in "БЁНП"]).lower()
                         for _ in range(rng.randint(1, 3)))
        if not local.isascii() and rng.random() < 0.7:
            local = "user%d" % rng.randint(1, 9999)
        return local + "@" + rng.choice(DOMAINS)

    def city():
        c = rng.choice(CITIES)
        return c if wide or not any(unicodedata.east_asian_width(ch) in "WF" for ch in c) else "Oslo"

    kinds = {
        "name": name, "email": email, "city": city,
        "score": lambda: str(rng.randint(0, 1000)) if rng.random() < 0.5 else "%.2f" % (rng.random() * 100),
        "created": lambda: "2026-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
        "note": lambda: " ".join(rng.choice(ASCII_WORDS) for _ in range(rng.randint(1, 6))),
    }
    picked = rng.sample(list(kinds), rng.randint(2, 5))
    keyed = rng.random() < 0.75
    names = (["id"] if keyed else []) + picked
    rows = []
    for r in range(rng.randint(1, 15)):
        row = [str(r + 1)] if keyed else []
        row += [kinds[k]() if rng.random() >= 0.3 else "" for k in picked]
        rows.append(row)
    return names, rows


def records(rng, multiline=True, wide=True):
    """Column names and rows of random values. Without `wide`, no character
    takes two columns: sqlite3 3.40 and tabulate without wcwidth count them
    as one and draw a crooked frame."""
    columns = rng.randint(2, 6)
    pool = ["id", "name", "город", "value", "status", "note", "price", "описание"] + (["数据"] if wide else [])
    names = [rng.choice(pool) + str(i) for i in range(columns)]
    if rng.random() < 0.15:
        names[rng.randrange(columns)] = "a rather long column name"
    rows = []
    for r in range(rng.randint(1, 12)):
        row = [value(rng, multiline, wide) for _ in range(columns)]
        if rng.random() < 0.5:
            row[0] = str(r + 1) if rng.random() < 0.7 else row[0]
        rows.append(row)
    return names, rows


# ---------------------------------------------------------------- tools

RICH_SCRIPT = r"""
import json, sys
from rich.console import Console
from rich.table import Table
from rich import box
out = []
for drawing in json.load(sys.stdin):
    console = Console(width=drawing["width"], force_terminal=drawing["colour"], color_system="truecolor" if drawing["colour"] else None,
                      record=False, file=sys.stdout, legacy_windows=False, highlight=False)
    t = Table(box=getattr(box, drawing["box"]), show_lines=drawing["lines"], title=drawing["title"], caption=drawing["caption"],
              show_header=drawing["header"], show_footer=drawing["footer"], padding=tuple(drawing["padding"]),
              header_style="bold magenta" if drawing["colour"] else None)
    for i, name in enumerate(drawing["names"]):
        t.add_column(name, overflow="fold", justify=drawing["justify"][i], style=drawing["styles"][i],
                     footer=drawing["footers"][i] if drawing["footer"] else "")
    for row in drawing["rows"]:
        t.add_row(*row)
    console.print(t)
    print()
    print("·" * 3)
    print()
"""

class Drawn(list):
    """The expected rows of one rich table, with the drawing that made it
    (console width, box, padding, justify...), so that another reading of
    the same table can be drawn under the very same parameters."""

    def __init__(self, rows, drawing):
        super().__init__(rows)
        self.drawing = drawing


RICH_BOXES = ["SQUARE", "SQUARE_DOUBLE_HEAD", "ROUNDED", "HEAVY", "HEAVY_EDGE", "HEAVY_HEAD", "DOUBLE", "DOUBLE_EDGE"]


def rich_family(rng, count, show_lines, boxes=RICH_BOXES, header_always=False, source=None, consoles=(80, 100, 120)):
    """show_lines None rules the records of each table or not at random.
    Consoles are 80 columns or wider, as terminals are, unless `consoles`
    says otherwise.
    With a `source` of records (query_records), the tables are a query's
    result as a program prints it to a terminal: a header, no title, caption
    or footer, consoles of 80 columns or more."""
    drawings, expected = [], []
    for _ in range(count):
        names, rows = (source or records)(rng)
        lines = rng.random() < 0.5 if show_lines is None else show_lines
        colour = rng.random() < 0.3
        # An open frame is known by the rule under its header.
        header = header_always or rng.random() < 0.9
        footer = rng.random() < 0.1 and source is None
        header = header or source is not None
        footers = ["sum" if i else "total" for i in range(len(names))]
        drawing = {
            "names": names, "rows": rows, "box": rng.choice(boxes), "lines": lines,
            "title": rng.choice([None, "Отчёт", "Report of the month"]) if source is None else None,
            "caption": rng.choice([None, None, "caption text"]) if source is None else None,
            "header": header, "footer": footer, "footers": footers,
            "padding": [1, 1] if rng.random() < 0.08 else [0, 1],
            # rich drops wide characters from columns narrower than about
            # four columns, so consoles are wide enough to avoid that.
            "width": max(rng.choice(consoles), 12 * len(names)),
            "colour": colour,
            "justify": [rng.choice(["left", "left", "right", "center"]) for _ in names],
            "styles": [rng.choice([None, "cyan", "bold green", "italic"]) if colour else None for _ in names],
        }
        drawings.append(drawing)
        expected.append(Drawn(([names] if header else []) + rows + ([footers] if footer else []), drawing))
    out = subprocess.run([PYTHON, "-c", RICH_SCRIPT], input=json.dumps(drawings), capture_output=True,
                         text=True, check=True).stdout
    return out, expected


TABULATE_SCRIPT = r"""
import json, sys
from tabulate import tabulate
for drawing in json.load(sys.stdin):
    kw = {}
    if drawing["maxwidth"]:
        kw["maxcolwidths"] = drawing["maxwidth"]
    print(tabulate(drawing["rows"], headers=drawing["names"], tablefmt=drawing["format"], disable_numparse=True, **kw))
    print()
"""


def tabulate_family(rng, count, fmt, source=None):
    drawings, expected = [], []
    for _ in range(count):
        # tabulate 0.8.9 breaks the frame of fancy_outline on a line break in
        # a value, and has no wrapping of its own.
        names, rows = (source or records)(rng, multiline=fmt in ("fancy_grid", "grid"), wide=False)
        drawing = {"names": names, "rows": rows, "format": fmt, "maxwidth": None}
        drawings.append(drawing)
        expected.append([names] + rows)
    out = subprocess.run([PYTHON, "-c", TABULATE_SCRIPT], input=json.dumps(drawings), capture_output=True,
                         text=True, check=True).stdout
    return out, expected


def sql_text(v):
    return "'" + v.replace("'", "''") + "'"


def sqlite_family(rng, count, wrap, mode="box", wide=False, source=None):
    script, expected = [], []
    for _ in range(count):
        names, rows = (source or records)(rng, multiline=wrap is not None, wide=wide)
        if wrap is not None:
            width = rng.randint(8, 30)
            script.append(".mode %s --wrap %d" % (mode, width))
            # sqlite3 cuts a column name to the wrap width rather than wrapping it.
            shown = [n[:width] for n in names]
        else:
            script.append(".mode %s" % mode)
        selects = []
        for row in rows:
            selects.append("select " + ", ".join(sql_text(v) + ' as "' + n + '"' for v, n in zip(row, names)))
        script.append(" union all ".join(selects) + ";")
        script.append(".print")
        expected.append([shown if wrap is not None else names] + rows)
    args = ["sqlite3", ":memory:"]
    out = subprocess.run(args, input="\n".join(script) + "\n", capture_output=True, text=True, check=True).stdout
    return out, expected


def psql_command():
    if os.geteuid() == 0:
        return ["su", "postgres", "-c", "psql -X -q"]
    return ["psql", "-X", "-q"]


def psql_available():
    if shutil.which("psql") is None:
        return False
    try:
        r = subprocess.run(psql_command(), input="select 1;\n", capture_output=True, text=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0 and "1" in r.stdout


def psql_family(rng, count, wrapped, border=2, linestyle="unicode", source=None):
    """linestyle None draws each table in either linestyle at random."""
    script = ["\\pset border %d" % border, "\\pset footer on"]
    expected = []
    for _ in range(count):
        names, rows = (source or records)(rng)
        script.append("\\pset linestyle " + (linestyle or rng.choice(["unicode", "ascii"])))
        if wrapped:
            script.append("\\pset format wrapped")
            script.append("\\pset columns %d" % rng.randint(30, 90))
        else:
            script.append("\\pset format aligned")
        script.append("\\pset title " + ("'Отчёт'" if rng.random() < 0.2 else ""))
        values = ", ".join("(" + ", ".join("$v$" + v + "$v$" for v in row) + ")" for row in rows)
        cols = ", ".join('"' + n + '"' for n in names)
        script.append("select * from (values %s) as t(%s);" % (values, cols))
        expected.append([names] + rows)
    out = subprocess.run(psql_command(), input="\n".join(script) + "\n", capture_output=True, text=True,
                         check=True).stdout
    return out, expected


ANSI = re.compile(r"\x1b\[[0-9;:]*m")


def display_width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 0 if unicodedata.combining(c) else 1
               for c in text)


def straight(block):
    """True when every frame line of a drawn table ends at the same column:
    sqlite3 3.40 counts a wide character as one column, and its frame then
    goes crooked, which is not what this script measures."""
    ends = set()
    for line in ANSI.sub("", block).split("\n"):
        body = line.rstrip()
        if body and ("\u2500" <= body[-1] <= "\u257f" or body[-1] in "+|"):
            ends.add(display_width(body))
    return len(ends) == 1


def straight_only(text, expected):
    """Drops the tables whose frame is not straight; tables are the blocks of
    the output between empty lines."""
    blocks = [b for b in text.split("\n\n") if b.strip() and b.strip() != "\u00b7" * 3]
    if len(blocks) != len(expected):
        raise RuntimeError("%d blocks for %d tables" % (len(blocks), len(expected)))
    kept = [(b, e) for b, e in zip(blocks, expected) if straight(b)]
    return "\n\n".join(b for b, _ in kept) + "\n", [e for _, e in kept], len(blocks) - len(kept)


def block_lines(text):
    """First and last line number (from 1) of each block between empty lines."""
    spans, line = [], 1
    for block in text.rstrip("\n").split("\n\n"):
        n = block.count("\n") + 1
        spans.append((line, line + n - 1))
        line += n + 1
    return spans


def family_makers(with_psql):
    """(name, maker) pairs; maker(rng, n) draws n tables: (text, expected rows per table)."""
    yield "sqlite3 -box", lambda rng, n: sqlite_family(rng, n, None)
    yield "sqlite3 --wrap", lambda rng, n: sqlite_family(rng, n, True)
    if with_psql:
        yield "psql border 2", lambda rng, n: psql_family(rng, n, False)
        yield "psql wrapped", lambda rng, n: psql_family(rng, n, True)
    yield "tabulate fancy_grid", lambda rng, n: tabulate_family(rng, n, "fancy_grid")
    yield "tabulate fancy_outline", lambda rng, n: tabulate_family(rng, n, "fancy_outline")
    yield "rich", lambda rng, n: rich_family(rng, n, False)
    yield "rich show_lines", lambda rng, n: rich_family(rng, n, True)
    # Consoles narrower than a terminal: a table narrower than 80 columns
    # may have been wrapped, which the reading does not assume.
    yield "rich 40-60 columns", lambda rng, n: rich_family(rng, n, False, consoles=(40, 60))
    # ASCII grids, open frames and crooked lines.
    yield "sqlite3 -table", lambda rng, n: sqlite_family(rng, n, None, "table")
    yield "tabulate grid", lambda rng, n: tabulate_family(rng, n, "grid")
    yield "tabulate psql", lambda rng, n: tabulate_family(rng, n, "psql")
    yield "rich ASCII", lambda rng, n: rich_family(rng, n, None, ["ASCII", "ASCII2", "ASCII_DOUBLE_HEAD"])
    if with_psql:
        yield "psql border 1", lambda rng, n: psql_family(rng, n, False, 1, None)
        yield "psql ASCII border 2", lambda rng, n: psql_family(rng, n, False, 2, "ascii")
    yield "rich MINIMAL", lambda rng, n: rich_family(rng, n, None, ["MINIMAL", "MINIMAL_HEAVY_HEAD", "MINIMAL_DOUBLE_HEAD"],
                                                True)
    yield "tabulate github", lambda rng, n: tabulate_family(rng, n, "github")
    yield "sqlite3 -box crooked", lambda rng, n: sqlite_family(rng, n, None, "box", wide=True)
    # Query results: one line per value, NULLs anywhere, short first columns.
    q = query_records
    yield "query sqlite3 -box", lambda rng, n: sqlite_family(rng, n, None, source=q)
    yield "query sqlite3 -table", lambda rng, n: sqlite_family(rng, n, None, "table", source=q)
    if with_psql:
        yield "query psql border 2", lambda rng, n: psql_family(rng, n, False, source=q)
        yield "query psql border 1", lambda rng, n: psql_family(rng, n, False, 1, None, source=q)
        yield "query psql ASCII border 2", lambda rng, n: psql_family(rng, n, False, 2, "ascii", source=q)
        yield "query psql wrapped", lambda rng, n: psql_family(rng, n, True, source=q)
    yield "query rich", lambda rng, n: rich_family(rng, n, False, source=q)
    yield "query rich ASCII", lambda rng, n: rich_family(rng, n, False, ["ASCII", "ASCII2"], source=q)
    # Drawn exactly as a reStructuredText grid table, whose author rules
    # each row: records where each starts with a first value or could not
    # be an author's wrapped line.
    yield "query rich ASCII_DOUBLE_HEAD", lambda rng, n: rich_family(rng, n, False, ["ASCII_DOUBLE_HEAD"], source=q)
    yield "query rich MINIMAL", lambda rng, n: rich_family(rng, n, False, ["MINIMAL", "MINIMAL_HEAVY_HEAD"], source=q)
    for fmt in ("fancy_outline", "psql", "github", "fancy_grid", "grid"):
        yield "query tabulate " + fmt, lambda rng, n, fmt=fmt: tabulate_family(rng, n, fmt, source=q)
    yield from spaced_families(with_psql)


def families(seed, with_psql, only=None):
    """(name, maker) pairs; maker(n) draws n tables. Each family draws from a
    generator of its own, seeded by the seed and its name, so leaving some out
    (--only) does not change the tables of the others."""
    for name, make in family_makers(with_psql):
        if only and not any(o in name for o in only):
            continue
        rng = random.Random("%d:%s" % (seed, name))
        yield name, (lambda make, rng: lambda n: make(rng, n))(make, rng)


# ---------------------------------------------------------------- tables drawn with spaces

def pandoc_family(rng, count, multiline):
    """pandoc's simple tables (one line per record, dashed rule under the
    header, or above and below without one) and multiline tables (rules of
    one run above and below, records parted by blank lines)."""
    texts, expected = [], []
    for _ in range(count):
        names, rows = records(rng, multiline=False, wide=False)
        header = rng.random() < 0.8
        # Without a header, text in one column only is no table (a table
        # needs two columns of text under its rule).
        if not header and sum(1 for c in range(len(names)) if any(r[c] for r in rows)) < 2:
            continue
        align = [rng.choice(["left", "right", "center", None]) for _ in names]

        def cell(tag, text, a):
            attr = ' align="%s"' % a if a else ""
            return "<%s%s>%s</%s>" % (tag, attr, html.escape(text), tag)

        page = "<table>"
        if header:
            page += "<thead><tr>" + "".join(cell("th", n, a) for n, a in zip(names, align)) + "</tr></thead>"
        # An empty first value would make pandoc's row unreadable to itself.
        rows = [[r[0] or "x"] + r[1:] for r in rows]
        page += "<tbody>" + "".join("<tr>" + "".join(cell("td", v, a) for v, a in zip(r, align)) + "</tr>"
                                    for r in rows) + "</tbody></table>"
        fmt = "markdown-pipe_tables-grid_tables" + ("-simple_tables" if multiline else "-multiline_tables")
        width = rng.choice([60, 80, 100]) if multiline else 1000
        out = subprocess.run(["pandoc", "-f", "html", "-t", fmt, "--columns=%d" % width], input=page,
                             capture_output=True, text=True, check=True).stdout
        if ("---" not in out) or ("|" in out) or ("+-" in out):
            continue  # pandoc chose another kind of table
        texts.append(out.rstrip("\n") + "\n")
        expected.append(([names] if header else []) + rows)
    return "\n\n".join(texts), expected


def rst_table(rng, names, rows, spans):
    """An RST simple table of these records: "=" rules, a line break in a
    value as a continuation line (first column blank), and with `spans` a
    header row of column groups over "-" span rules."""
    lines_of = [[v.split("\n") for v in r] for r in rows]
    widths = [max([len(n)] + [len(part) for r in lines_of for part in r[c]]) for c, n in enumerate(names)]
    groups = []
    if spans:
        c = 0
        while c < len(names):
            k = rng.randint(1, min(3, len(names) - c))
            groups.append((c, c + k - 1, rng.choice(["Group", "Part", "Итого"]) + str(len(groups))))
            c += k
        for first, last, title in groups:
            need = len(title) - (sum(widths[first:last + 1]) + 2 * (last - first))
            if need > 0:
                widths[last] += need

    def line(values):
        return "  ".join(v.ljust(w) for v, w in zip(values, widths)).rstrip()

    rule = "  ".join("=" * w for w in widths)
    out = [rule]
    if groups:
        cells, dashes = [], []
        for first, last, title in groups:
            span = sum(widths[first:last + 1]) + 2 * (last - first)
            cells.append(title.ljust(span))
            dashes.append("-" * span)
        out += ["  ".join(cells).rstrip(), "  ".join(dashes)]
    out += [line(names), rule]
    for r in lines_of:
        for k in range(max(len(parts) for parts in r)):
            out.append(line([parts[k] if k < len(parts) else "" for parts in r]))
    out.append(rule)
    return "\n".join(out) + "\n", groups


DOCUTILS_SCRIPT = r"""
import json, sys
from docutils.core import publish_doctree
from docutils import nodes
out = []
for source in json.load(sys.stdin):
    tree = publish_doctree(source, settings_overrides={"report_level": 5, "halt_level": 5})
    tables = []
    for table in tree.traverse(nodes.table):
        rows = []
        for row in table.traverse(nodes.row):
            rows.append([entry.astext() for entry in row.traverse(nodes.entry)])
        tables.append(rows)
    out.append(tables)
print(json.dumps(out))
"""


def rst_family(rng, count):
    """RST simple tables, some with column spans in the header; the rows
    expected are docutils' own reading of each (a table it reads otherwise
    than drawn is left out)."""
    sources, expected = [], []
    for _ in range(count):
        names, rows = records(rng, multiline=True, wide=False)
        # docutils takes a value starting a list or markup for that; a blank
        # first value would continue the row above.
        rows = [[(v or "x") if c == 0 else v for c, v in enumerate(r)] for r in rows]
        rows = [[re.sub(r"^[\-*+#|]", "x", v) for v in r] for r in rows]
        rows = [[r[0].replace("\n", " ")] + r[1:] for r in rows]
        text, groups = rst_table(rng, names, rows, rng.random() < 0.3)
        sources.append((text, groups, names, rows))
    read = json.loads(subprocess.run([PYTHON, "-c", DOCUTILS_SCRIPT], input=json.dumps([s[0] for s in sources]),
                                     capture_output=True, text=True, check=True).stdout)
    texts = []
    for (text, groups, names, rows), tables in zip(sources, read):
        want = ([[g[2] for g in groups]] if groups else []) + [names] + rows
        if len(tables) != 1 or [[squeeze(c) for c in r] for r in tables[0]] != [[squeeze(c) for c in r] for r in want]:
            continue
        texts.append(text)
        expected.append(tables[0])
    return "\n\n".join(texts), expected


def spaced_families(with_psql):
    """Tables whose columns show only as the gaps of a rule."""
    if with_psql:
        yield "psql border 0", lambda rng, n: psql_family(rng, n, False, 0, None)
        yield "psql border 0 wrapped", lambda rng, n: psql_family(rng, n, True, 0, None)
    yield "tabulate simple", lambda rng, n: tabulate_family(rng, n, "simple")
    yield "tabulate rst", lambda rng, n: tabulate_family(rng, n, "rst")
    yield "rich SIMPLE", lambda rng, n: rich_family(rng, n, None, ["SIMPLE", "SIMPLE_HEAD", "SIMPLE_HEAVY", "HORIZONTALS"],
                                                    True)
    yield "pandoc simple", lambda rng, n: pandoc_family(rng, n, False)
    yield "pandoc multiline", lambda rng, n: pandoc_family(rng, n, True)
    yield "RST simple", lambda rng, n: rst_family(rng, n)


SPACED = {"psql border 0", "psql border 0 wrapped", "tabulate simple", "tabulate rst", "rich SIMPLE", "pandoc simple",
          "pandoc multiline", "RST simple"}


# Families kept whole: frames that go crooked on purpose, and open frames,
# which have no outer edge to measure.
CROOKED = {"sqlite3 -box crooked", "psql border 1", "rich MINIMAL", "tabulate github", "query psql border 1",
           "query rich MINIMAL", "query tabulate github"} | SPACED


# ---------------------------------------------------------------- scoring

class Tables(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self._cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self._cell = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self.tables[-1][-1].append("".join(self._cell))
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)


def squeeze(text):
    return re.sub(r"\s+", "", text)


def compare(got, want):
    """'exact', 'split', 'merged', 'wrong' or 'lost' (not read as one table) for one table."""
    if got is None:
        return "lost"
    want = [[squeeze(c) for c in row] for row in want]
    got = [[squeeze(c) for c in row] for row in got]
    if got == want:
        return "exact"
    if len(got) > len(want):
        return "split"
    if len(got) < len(want):
        return "merged"
    return "wrong"


def reading_values(got, drawing):
    """The values of the records a reading of a rich table took (`got`, its
    rows of cell texts), as a user could have given them to rich: each
    cell's text is cut from its column's values, laid end to end with a line
    break between records, at the lines the reading gave it, so a soft wrap
    keeps its space and a line break stays one. None when the reading's
    texts are not the column's, or its header or footer rows differ."""
    names = drawing["names"]
    rows = [list(r) for r in got]
    if drawing["header"] and (not rows or list(map(squeeze, rows.pop(0))) != list(map(squeeze, names))):
        return None
    if drawing["footer"] and (not rows or list(map(squeeze, rows.pop())) != list(map(squeeze, drawing["footers"]))):
        return None
    if any(len(r) != len(names) for r in rows):
        return None
    values = [[""] * len(names) for _ in rows]
    for c in range(len(names)):
        stream = "\n".join(r[c] for r in drawing["rows"])
        kept = [k for k, ch in enumerate(stream) if not re.match(r"\s", ch)]
        at = 0
        for r, row in enumerate(rows):
            text = squeeze(row[c])
            if "".join(stream[k] for k in kept[at:at + len(text)]) != text:
                return None
            if text:
                values[r][c] = stream[kept[at]:kept[at + len(text) - 1] + 1]
            at += len(text)
        if at != len(kept):
            return None
    return values


def indistinguishable(misread):
    """How many of the misread rich tables, (drawn block, expected rows,
    rows read) each, rich draws exactly the same from the values of the
    reading under the same parameters: no reader can tell the two apart."""
    drawings, blocks = [], []
    for block, want, got in misread:
        values = reading_values(got, want.drawing) if got is not None else None
        if values is not None:
            drawings.append(dict(want.drawing, rows=values))
            blocks.append(block)
    if not drawings:
        return 0
    out = subprocess.run([PYTHON, "-c", RICH_SCRIPT], input=json.dumps(drawings), capture_output=True,
                         text=True, check=True).stdout
    drawn = out.split("\n\n" + "\u00b7" * 3 + "\n\n")
    return sum(1 for block, again in zip(blocks, drawn) if block.strip("\n") == again.strip("\n"))


def convert(boxlift, settings, text, rows, work, not_found_ok=False):
    source = work / "source.txt"
    target = work / "out.html"
    source.write_text(text, encoding="utf-8")
    args = [str(boxlift)] + (["--rows=" + rows] if rows else []) + [str(settings), str(source), str(target)]
    r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True, timeout=120)
    if r.returncode == 8 and not_found_ok:
        return None, []
    if r.returncode != 0:
        raise RuntimeError("boxlift failed (%d): %s" % (r.returncode, r.stdout[-300:]))
    parser = Tables()
    parser.feed(target.read_text(encoding="utf-8"))
    # A warning is told to its table by the last line it names: the first
    # may lie above the table, where an open frame's header reaches up.
    warned = [int(b or a) for a, b in re.findall(r"Warning: lines? (\d+)(?:-(\d+))?:[^\n]*read by guess",
                                                 r.stdout.decode("utf-8", "replace"))]
    return parser.tables, warned


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    ap.add_argument("--tables", type=int, default=150, help="tables per family (default 150)")
    ap.add_argument("--seed", type=int, default=16)
    ap.add_argument("--rows", default="", help="pass --rows=MODE to boxlift (default: its own default)")
    ap.add_argument("--keep", help="keep the generated documents in this directory")
    ap.add_argument("--fixtures", help="write fixtures into this directory instead of scoring")
    ap.add_argument("--per-family", type=int, default=4)
    ap.add_argument("--show", type=int, default=0, help="print the first N tables that are not exact")
    ap.add_argument("--show-unwarned", type=int, default=0,
                    help="print the first N tables that are not exact and not warned of, with their drawing")
    ap.add_argument("--show-warned-exact", type=int, default=0,
                    help="print the first N tables read exactly but warned of, with their drawing")
    ap.add_argument("--only", action="append", help="only the families whose name holds this text (repeatable)")
    args = ap.parse_args()

    with_psql = psql_available()
    if not with_psql:
        print("psql: no server reachable, psql families left out")
    if args.fixtures:
        out = Path(args.fixtures)
        out.mkdir(parents=True, exist_ok=True)
        for name, make in families(args.seed, with_psql, args.only):
            if name in CROOKED:
                text, expected = make(args.per_family)
            else:
                text, expected, _ = straight_only(*make(args.per_family))
            stem = re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")
            (out / (stem + ".txt")).write_text(text, encoding="utf-8")
            (out / (stem + ".json")).write_text(json.dumps(expected, ensure_ascii=False, indent=1) + "\n",
                                                 encoding="utf-8")
            print("wrote", stem, len(expected), "tables")
        return 0

    work = Path(tempfile.mkdtemp(prefix="boxlift-records-"))
    settings = work / "records.ini"
    settings.write_bytes(SETTINGS.replace("\n", "\r\n").encode())
    totals = {"tables": 0, "exact": 0, "split": 0, "merged": 0, "wrong": 0, "lost": 0, "ambiguous": 0}
    shown = 0
    unwarned = 0
    warned_exact = 0
    print("%-24s %6s %6s %6s %6s %6s %6s %7s %8s %7s %7s %6s %7s" % (
        "family", "tables", "exact", "split", "merged", "wrong", "lost", "exact%", "warnings", "on-bad", "crooked",
        "ambig", "ex+amb%"))
    try:
        for name, make in families(args.seed, with_psql, args.only):
            counts = dict.fromkeys(totals, 0)
            warnings = 0
            warned_wrong = 0
            crooked = 0
            # At most 100 tables per document, well inside the converter's capacities.
            for start in range(0, args.tables, 100):
                n = min(100, args.tables - start)
                if name in CROOKED:
                    (text, expected), dropped = make(n), 0
                else:
                    text, expected, dropped = straight_only(*make(n))
                crooked += dropped
                if args.keep:
                    Path(args.keep).mkdir(parents=True, exist_ok=True)
                    (Path(args.keep) / ("%s-%d.txt" % (name.replace(" ", "_"), start))).write_text(text)
                got, warned = convert(args.boxlift, settings, text, args.rows, work)
                if len(got) != len(expected):
                    # Some drawing was not read as a table: convert the
                    # tables one by one to tell which ("lost").
                    got, warned = [], []
                    for block, (first, _) in zip(text.rstrip("\n").split("\n\n"), block_lines(text)):
                        if not block.strip() or block.strip() == "\u00b7" * 3:
                            continue
                        one, w = convert(args.boxlift, settings, block + "\n", args.rows, work, True)
                        got.append(one[0] if one and len(one) == 1 else None)
                        warned += [first + k - 1 for k in w]
                # The tables' blocks and their lines, without the blocks
                # that part them.
                drawn = [(b, span) for b, span in zip(text.rstrip("\n").split("\n\n"), block_lines(text))
                         if b.strip() and b.strip() != "\u00b7" * 3]
                misread = []
                for g, e, (block, (first, last)) in zip(got, expected, drawn):
                    verdict = compare(g, e)
                    if verdict != "exact" and isinstance(e, Drawn):
                        misread.append((block, e, g))
                    counts[verdict] += 1
                    counts["tables"] += 1
                    if any(first <= w <= last for w in warned):
                        warnings += 1
                        if verdict != "exact":
                            warned_wrong += 1
                        elif warned_exact < args.show_warned_exact:
                            warned_exact += 1
                            print("--- %s: exact, warned of\n%s" % (name, block))
                    elif verdict != "exact" and unwarned < args.show_unwarned:
                        unwarned += 1
                        print("--- %s: %s, not warned of\n%s\n  want %s\n  got  %s" % (name, verdict, block, e, g))
                    if verdict != "exact" and shown < args.show:
                        shown += 1
                        print("--- %s: %s\n  want %s\n  got  %s" % (name, verdict, e, g))
                counts["ambiguous"] += indistinguishable(misread)
            for k in totals:
                totals[k] += counts[k]
            print("%-24s %6d %6d %6d %6d %6d %6d %6.1f%% %8d %7d %7d %6d %6.1f%%" % (
                name, counts["tables"], counts["exact"], counts["split"], counts["merged"], counts["wrong"],
                counts["lost"], 100.0 * counts["exact"] / counts["tables"], warnings, warned_wrong, crooked,
                counts["ambiguous"], 100.0 * (counts["exact"] + counts["ambiguous"]) / counts["tables"]))
        print("%-24s %6d %6d %6d %6d %6d %6d %6.1f%% %24s %6d %6.1f%%" % (
            "all", totals["tables"], totals["exact"], totals["split"], totals["merged"], totals["wrong"],
            totals["lost"], 100.0 * totals["exact"] / totals["tables"], "", totals["ambiguous"],
            100.0 * (totals["exact"] + totals["ambiguous"]) / totals["tables"]))
        print("wrongly split: %.1f%% of tables" % (100.0 * totals["split"] / totals["tables"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
