#!/usr/bin/env python3
"""How well boxlift reads tables that text browsers, tbl and pandoc draw.

Makes random table structures (2-8 columns, 2-12 rows with the header row,
cells joined up to 4x4 in a third of the tables, a third of the cells of two
lines or more by line breaks or by text long enough to wrap, Latin, Cyrillic
and CJK words, empty cells), has them drawn by

    w3m -dump and elinks -dump   from an HTML table, in UTF-8 box drawing
                                 and in their ASCII modes
    groff -t (tbl)               -Tutf8 and -Tascii, allbox; and box with
                                 "_" rules between some rows only
    pandoc                       RST (grid or simple tables) and plain text

converts each drawing, put in a short document, with a built boxlift to JSON
and prints, per family and per --rows mode (drawn, and the default: auto
for these UTF-8 sources), the share of tables

    exact    one table, every row and cell text as made, the joins as made
    split    more rows than made (a record parted)
    merged   fewer rows than made (records run together)
    lost     no table, or characters of the cells' texts missing from it
    other    the right number of rows, but texts or joins wrong
    warned   a warning on the console (a misread named)

and how many tables were misread without a warning, and read right but
warned of. Cell texts are compared with all white space removed (tools wrap
and pad as they like) and a hyphen that ends a line dropped (groff
hyphenates the words of its text blocks).

The ASCII modes cannot draw other letters: w3m writes "?" for them and elinks
spells them out, and groff -Tascii drops them, so their tables hold Latin
words only. pandoc's writers drop joined cells, so its tables have none.
tbl's box family rules around every row with a joined cell: a join inside a
band of several records could not be told from a value's line break. With
--rows=drawn the expected rows of that family are its bands, records run
together; the bands of pandoc's simple and plain tables are left unscored.

    python3 bench/drawn_tables.py [--boxlift PATH] [--tables N] [--seed S]
                                  [--families a,b] [--keep DIR]
                                  [--fixtures DIR --per-family K]

--keep writes each misread drawing and what boxlift made of it into DIR.
--fixtures writes K tables per family into DIR as <family>.txt (the
drawings, one after another with a line of prose between them, UTF-8) and
<family>.json (per table: its rows, null where a joined cell covers, and
its joins; and its rows and joins as drawn where its bands hold several
rows), for the end-to-end tests, which need none of the tools. It asserts
nothing.
"""

import argparse
import collections
import html
import json
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

LATIN = ("alpha beta gamma delta report total north south ledger item price amount status open closed "
         "pending west east value sample kernel 42 7 1999 3.14 user admin guest data count mean max min").split()
CYRILLIC = "Анна Борис отчёт сумма склад итого город Москва товар цена остаток север юг".split()
CJK = "数据 表格 東京 価格 合計 北京 用户 状态".split()

SETTINGS = "\r\n".join([
    "UpTH=1", "LeftTH=0", "AttributesTH={}", "FirstTagsInTH={}", "LastTagsInTH={}", "AttributesTable={}",
    "AttributesTR={}", "AttributesTD={}", "FirstTagsInTD={}", "LastTagsInTD={}", "UseCaption=N",
    "FirstCaptionNum=1", "TextCaption={}", "AttributesCaption={}", "FirstTagsInCaption={}",
    "LastTagsInCaption={}", "DelSpaceInCells=Y", "UseNbspInSpaceCells=N", "UseLRaquo=N", "Recode=3", ""])


# ------------------------------------------------------------ structures

class Structure:
    """A table as made: `cells[r][c]` is a list of text lines (one line may
    be long enough to wrap) or None where a joined cell covers it; `joins`
    holds (row, column, rows, columns) of each joined cell."""

    def __init__(self, rows, columns):
        self.rows, self.columns = rows, columns
        self.cells = [[[] for _ in range(columns)] for _ in range(rows)]
        self.joins = []

    def span(self, r, c):
        for (jr, jc, h, w) in self.joins:
            if (jr, jc) == (r, c):
                return h, w
        return 1, 1

    def expected(self):
        """The rows a reader should give: texts, None under joins."""
        return [[None if cell is None else "\n".join(cell) for cell in row] for row in self.cells]


def word(rng, scripts):
    script = rng.choice(scripts)
    return rng.choice(LATIN if script == "latin" else CYRILLIC if script == "cyrillic" else CJK)


def cell_lines(rng, scripts, header):
    """The lines of one cell's text: empty, a few words, or two lines and
    more (a line break, or a text long enough to be wrapped)."""
    if not header and rng.random() < 0.12:
        return []
    if header or rng.random() >= 1 / 3:
        return [" ".join(word(rng, scripts) for _ in range(rng.randint(1, 2)))]
    if rng.random() < 0.5:
        return [" ".join(word(rng, scripts) for _ in range(rng.randint(1, 2))) for _ in range(rng.randint(2, 3))]
    return [" ".join(word(rng, scripts) for _ in range(rng.randint(6, 14)))]


def structure(rng, scripts, joins=True, join_rows=True):
    while True:
        s = try_structure(rng, scripts, joins, join_rows)
        # A row or column that no cell starts in is drawn by no tool.
        if all(any(c is not None for c in row) for row in s.cells) and \
                all(any(row[c] is not None for row in s.cells) for c in range(s.columns)):
            return s


def try_structure(rng, scripts, joins, join_rows):
    rows, columns = rng.randint(2, 12), rng.randint(2, 8)
    s = Structure(rows, columns)
    taken = [[False] * columns for _ in range(rows)]
    if joins and rng.random() < 1 / 3:
        for _ in range(rng.randint(1, 3)):
            h = rng.randint(1, min(4, rows - 1)) if join_rows else 1
            w = rng.randint(1, min(4, columns))
            if h * w < 2:
                w = 2 if columns >= 2 else w
            if h * w < 2:
                continue
            r, c = rng.randint(1, rows - h), rng.randint(0, columns - w)
            if any(taken[y][x] for y in range(r, r + h) for x in range(c, c + w)):
                continue
            for y in range(r, r + h):
                for x in range(c, c + w):
                    taken[y][x] = True
                    s.cells[y][x] = None
            s.joins.append((r, c, h, w))
    s.joins.sort()
    for r in range(rows):
        for c in range(columns):
            if s.cells[r][c] is not None or s.span(r, c) != (1, 1):
                s.cells[r][c] = cell_lines(rng, scripts, r == 0)
    # A cell a join starts at holds text, as the anchor of a join does.
    for (r, c, _, _) in s.joins:
        s.cells[r][c] = cell_lines(rng, scripts, r == 0)
    # Every row keeps some text: an empty record is no record a tool prints.
    for r in range(rows):
        if not any(s.cells[r][c] for c in range(columns)):
            for c in range(columns):
                if s.cells[r][c] is not None:
                    s.cells[r][c] = [word(rng, scripts)]
                    break
    return s


# -------------------------------------------------------------- drawers

def run(args, data):
    result = subprocess.run(args, input=data.encode("utf-8"), capture_output=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"{args[0]}: {result.stderr.decode('utf-8', 'replace')[:300]}")
    return result.stdout.decode("utf-8")


def html_table(s):
    out = ['<html><body><table border="1">']
    for r, row in enumerate(s.cells):
        out.append("<tr>")
        for c, lines in enumerate(row):
            if lines is None:
                continue
            h, w = s.span(r, c)
            attrs = (f' rowspan="{h}"' if h > 1 else "") + (f' colspan="{w}"' if w > 1 else "")
            tag = "th" if r == 0 else "td"
            out.append(f"<{tag}{attrs}>" + "<br>".join(html.escape(t) for t in lines) + f"</{tag}>")
        out.append("</tr>")
    out.append("</table></body></html>")
    return "\n".join(out)


def trim(text):
    """The drawing without blank lines around it and spaces at line ends."""
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def w3m(ascii_mode):
    charset = "US-ASCII" if ascii_mode else "UTF-8"

    def draw(s):
        return trim(run(["w3m", "-dump", "-T", "text/html", "-cols", "80", "-I", "UTF-8", "-O", charset,
                         "-o", f"display_charset={charset}"], html_table(s)))
    return draw


def elinks(ascii_mode):
    charset = "ascii" if ascii_mode else "utf-8"

    def draw(s):
        with tempfile.NamedTemporaryFile("w", suffix=".html", encoding="utf-8", delete=False) as f:
            f.write(html_table(s))
        try:
            return trim(run(["elinks", "-dump", "-dump-width", "80", "-dump-charset", charset, "-no-references",
                             "-no-numbering", "-eval", "set document.codepage.assume = \"utf-8\"",
                             "-eval", "set document.codepage.force_assumed = 1", f.name], ""))
        finally:
            Path(f.name).unlink()
    return draw


def tbl_text(lines):
    """A tbl entry: plain, or a text block whose lines are broken by .br."""
    if not lines:
        return ""
    if len(lines) == 1 and len(lines[0]) < 24:
        return lines[0]
    return "T{\n" + "\n.br\n".join(lines) + "\nT}"


def tbl_source(s, allbox, rules):
    """tbl's input for `s`: allbox, or box with bars between the columns
    and "_" after the rows in `rules`."""
    formats, data = [], []
    for r, row in enumerate(s.cells):
        keys, texts = [], []
        for c, lines in enumerate(row):
            if lines is not None:
                keys.append("l")
                texts.append(tbl_text(lines))
                continue
            # Covered: "s" beside the cell it joins, "^" below it.
            above = next(((jr, jc) for (jr, jc, h, w) in s.joins if jr < r < jr + h and jc <= c < jc + w), None)
            if above is not None:
                keys.append("^" if c == above[1] else "s")
                texts.append("" if c == above[1] else None)
            else:
                keys.append("s")
                texts.append(None)
        formats.append((" " if allbox else " | ").join(keys))
        data.append("\t".join(t for t in texts if t is not None))
        if not allbox and r in rules:
            data.append("_")
    return ("\n".join([".pl 100i", ".ll 78n", ".TS", "allbox;" if allbox else "box;"] +
                      formats[:-1] + [formats[-1] + "."] + data + [".TE", ""]))


def tbl(device, allbox):
    def draw(s, rules=()):
        text = run(["groff", "-k", "-t", "-T" + device], tbl_source(s, allbox, rules))
        return trim(text)
    return draw


def pandoc(to):
    def draw(s):
        return trim(run(["pandoc", "-f", "html", "-t", to, "--columns=80"], html_table(s)))
    return draw


class Family:
    def __init__(self, name, draw, scripts, box, joins=True, join_rows=True, rules=False, drawn_scored=True):
        self.name, self.draw, self.scripts, self.box = name, draw, scripts, box
        self.joins, self.join_rows, self.rules, self.drawn_scored = joins, join_rows, rules, drawn_scored

    def make(self, rng):
        """A made table: its drawing, its rows and joins, and its rows and
        joins as drawn (None where they are not scored)."""
        s = structure(rng, self.scripts, self.joins, self.join_rows)
        if not self.rules:
            rows = s.expected()
            drawn = (rows, s.joins) if self.drawn_scored else (None, None)
            return Made(self.draw(s), rows, s.joins, *drawn)
        # Rules after the header, around every row with a joined cell, and
        # after some others.
        joined_rows = {r for (r, _, _, _) in s.joins}
        rules = {0} | {r for r in range(1, s.rows - 1) if r in joined_rows or r + 1 in joined_rows
                       or rng.random() < 0.35}
        bands, band = [], []
        for r in range(s.rows):
            band.append(r)
            if r in rules or r == s.rows - 1:
                bands.append(band)
                band = []
        rows = s.expected()
        drawn = []
        for band in bands:
            lines = [rows[r] for r in band]
            drawn.append([None if lines[0][c] is None else "\n".join(line[c] or "" for line in lines)
                          for c in range(s.columns)])
        # (The families with rules join columns only.)
        band_of = {r: k for k, band in enumerate(bands) for r in band}
        drawn_joins = [(band_of[r], c, h, w) for (r, c, h, w) in s.joins]
        return Made(self.draw(s, rules), rows, s.joins, drawn, drawn_joins)


class Made:
    def __init__(self, drawing, rows, joins, drawn_rows, drawn_joins):
        self.drawing, self.rows, self.joins = drawing, rows, joins
        self.drawn_rows, self.drawn_joins = drawn_rows, drawn_joins


ALL_SCRIPTS = ("latin", "latin", "cyrillic", "cjk")
LATIN_ONLY = ("latin",)


def families():
    return [
        Family("w3m", w3m(False), ALL_SCRIPTS, box=True),
        Family("w3m-ascii", w3m(True), LATIN_ONLY, box=False),
        Family("elinks", elinks(False), ALL_SCRIPTS, box=True),
        Family("elinks-ascii", elinks(True), LATIN_ONLY, box=False),
        Family("tbl-allbox", tbl("utf8", True), ALL_SCRIPTS, box=True),
        Family("tbl-allbox-ascii", tbl("ascii", True), LATIN_ONLY, box=False),
        Family("tbl-box-rules", tbl("utf8", False), ALL_SCRIPTS, box=True, join_rows=False, rules=True),
        Family("tbl-box-rules-ascii", tbl("ascii", False), LATIN_ONLY, box=False, join_rows=False, rules=True),
        Family("pandoc-rst", pandoc("rst"), ALL_SCRIPTS, box=False, joins=False, drawn_scored=False),
        Family("pandoc-plain", pandoc("plain"), ALL_SCRIPTS, box=False, joins=False, drawn_scored=False),
    ]


# ------------------------------------------------------------- scoring

def squeeze(text):
    return re.sub(r"\s+", "", re.sub(r"[-\u2010]\n", "", text or ""))


def verdict(tables, rows, joins):
    """One of exact, split, merged, lost, other for the tables read from
    a document that holds one table of `rows` with `joins`."""
    got_rows = [r for t in tables for r in t["rows"]]
    have = collections.Counter("".join(squeeze(c) for r in got_rows for c in r if c))
    want = collections.Counter("".join(squeeze(c) for r in rows for c in r if c))
    if not tables or want - have:
        return "lost"
    if len(tables) == 1:
        got = [[None if c is None else squeeze(c) for c in r] for r in tables[0]["rows"]]
        want = [[None if c is None else squeeze(c) for c in r] for r in rows]
        got_joins = sorted((j["row"], j["column"], j["rows"], j["columns"]) for j in tables[0]["joined"])
        if got == want and got_joins == sorted(joins):
            return "exact"
    if len(got_rows) > len(rows):
        return "split"
    if len(got_rows) < len(rows):
        return "merged"
    return "other"


def convert(boxlift, settings, source, options):
    result = subprocess.run([boxlift, "-q", "--no-wait", "--to=json"] + options + [str(settings), str(source), "-"],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    console = result.stderr.decode("utf-8", "replace")
    if result.returncode != 0:
        return [], console + f"\n(exit {result.returncode})"
    return json.loads(result.stdout.decode("utf-8"))["tables"], console


def document(drawing):
    return "A table drawn by a program:\n\n" + drawing + "\n\nThe end.\n"


MODES = [("auto", []), ("drawn", ["--rows=drawn"])]
KINDS = ("exact", "split", "merged", "lost", "other")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    parser.add_argument("--tables", type=int, default=100, help="tables per family")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--families", help="comma-separated family names")
    parser.add_argument("--keep", help="write misread drawings here")
    parser.add_argument("--fixtures")
    parser.add_argument("--per-family", type=int, default=6)
    args = parser.parse_args()
    for tool in ("w3m", "elinks", "groff", "pandoc"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: apt-get install -y w3m elinks groff pandoc")
    chosen = families()
    if args.families:
        names = args.families.split(",")
        chosen = [f for f in chosen if f.name in names]
    if args.fixtures:
        out = Path(args.fixtures)
        out.mkdir(parents=True, exist_ok=True)
        for k, family in enumerate(chosen):
            rng = random.Random(args.seed * 1000 + zlib.crc32(family.name.encode()))
            drawings, expected = [], []
            for _ in range(args.per_family):
                m = family.make(rng)
                drawings.append(m.drawing)
                entry = {"rows": m.rows, "joined": [list(j) for j in m.joins]}
                if m.drawn_rows is not m.rows and m.drawn_rows is not None:
                    entry.update(drawn_rows=m.drawn_rows, drawn_joined=[list(j) for j in m.drawn_joins])
                expected.append(entry)
            (out / f"{family.name}.txt").write_text("\n\nA table drawn by a program:\n\n".join(drawings) + "\n",
                                                    encoding="utf-8")
            (out / f"{family.name}.json").write_text(json.dumps(expected, ensure_ascii=False, indent=0) + "\n",
                                                     encoding="utf-8")
        return
    keep = Path(args.keep) if args.keep else None
    if keep:
        keep.mkdir(parents=True, exist_ok=True)
    print(f"{'family':22} {'rows':6} {'tables':>6} " + " ".join(f"{k:>7}" for k in KINDS) +
          f" {'warned':>7} {'unwarned misreads':>18} {'warned exact':>13}")
    with tempfile.TemporaryDirectory() as tmp:
        settings = Path(tmp) / "s.ini"
        settings.write_bytes(SETTINGS.encode())
        source = Path(tmp) / "t.txt"
        for k, family in enumerate(chosen):
            rng = random.Random(args.seed * 1000 + zlib.crc32(family.name.encode()))
            made = [family.make(rng) for _ in range(args.tables)]
            for mode, options in MODES:
                counts = dict.fromkeys(KINDS, 0)
                warned = unwarned = false_alarms = scored = 0
                for n, m in enumerate(made):
                    rows, joins = (m.drawn_rows, m.drawn_joins) if mode == "drawn" else (m.rows, m.joins)
                    if rows is None:
                        continue
                    drawing = m.drawing
                    source.write_text(document(drawing), encoding="utf-8")
                    tables, console = convert(args.boxlift, settings, source, options)
                    kind = verdict(tables, rows, joins)
                    is_warned = "Warning" in console
                    scored += 1
                    counts[kind] += 1
                    warned += is_warned
                    unwarned += kind != "exact" and not is_warned
                    false_alarms += kind == "exact" and is_warned
                    if keep and (kind != "exact" or is_warned):
                        name = f"{family.name}-{mode}-{n:04d}-{kind}{'-warned' if is_warned else ''}"
                        (keep / (name + ".txt")).write_text(document(drawing), encoding="utf-8")
                        (keep / (name + ".out")).write_text(json.dumps(tables, ensure_ascii=False, indent=0) +
                                                            "\n" + console + "\nexpected:\n" +
                                                            json.dumps(rows, ensure_ascii=False), encoding="utf-8")
                if scored == 0:
                    continue
                share = lambda x: f"{100.0 * x / scored:6.1f}%"
                print(f"{family.name:22} {mode:6} {scored:6d} " + " ".join(share(counts[k]) for k in KINDS) +
                      f" {share(warned)} {unwarned:18d} {false_alarms:13d}", flush=True)


if __name__ == "__main__":
    main()
