#!/usr/bin/env python3
"""ASCII grid tables with random joins, read by boxlift and by docutils.

Generates grid tables (corners "+", rules "-" and "=", bars "|") with cells
joined across columns and rows at random and cell texts that hold "+", "-",
"|" and "=" among their words, converts each with a built boxlift and reads
the same drawing with docutils' grid-table parser. Both readings, and the
cells the generator drew, are reduced to one form: every cell with its first
row and column, its row and column span, its text (lines stripped, blank
margins dropped) and whether it is a header cell (above a "=" rule). The
script prints how many tables the two read alike, how many each read as
drawn, and the first differences between them; it asserts nothing.

    /usr/bin/python3 bench/grid_tables.py [--boxlift PATH] [--count N] [--seed S]
                                          [--option=--rows=auto] [--write-fixture DIR]

boxlift runs with --rows=drawn unless --option says otherwise: docutils reads
the bands a grid draws, where the reading by records may part or join them.

docutils comes from the python3-docutils package. --write-fixture writes the
first few tables as one document into DIR/source.txt (the e2e fixture).
"""

import argparse
import html.parser
import os
import random
import subprocess
import sys
import tempfile
from pathlib import Path

from docutils.parsers.rst.tableparser import GridTableParser, TableMarkupError
from docutils.statemachine import StringList

ROOT = Path(__file__).resolve().parent.parent
SETTINGS = (
    "AttributesTable={}\nUseCaption=N\nAttributesCaption={}\nFirstTagsInCaption={}\n"
    "LastTagsInCaption={}\nTextCaption={}\nFirstCaptionNum=1\nAttributesTR={}\n"
    "UpTH=0\nLeftTH=0\nAttributesTH={}\nFirstTagsInTH={}\nLastTagsInTH={}\n"
    "AttributesTD={}\nFirstTagsInTD={}\nLastTagsInTD={}\nDelSpaceInCells=Y\n"
    "UseNbspInSpaceCells=N\nRecode=3\nUseLRaquo=N\n"
)
WORDS = ["alpha", "beta", "C++", "a|b", "x-ray", "1+1", "a = b", "--", "|", "+", "=", "-5", "3.14",
         "Борис", "ёлка", "note:", "x", "long-word", "a+b", "|x|", "+-+", "(c)", "#1", "k=v", ":"]


def partition(rows, cols, rng, join):
    """Rectangles (top, left, bottom, right) covering the grid, exclusive ends."""
    owner = [[None] * cols for _ in range(rows)]
    rects = []
    for r in range(rows):
        for c in range(cols):
            if owner[r][c] is not None:
                continue
            width = 1
            height = 1
            if rng.random() < join:
                width = rng.randint(1, cols - c)
                while any(owner[r][c + k] is not None for k in range(width)):
                    width -= 1
            if rng.random() < join:
                height = rng.randint(1, rows - r)
            for rr in range(r, r + height):
                for cc in range(c, c + width):
                    owner[rr][cc] = len(rects)
            rects.append((r, c, r + height, c + width))
    return rects


def cell_text(rng, width, lines):
    """Up to `lines` lines of words that fit `width` columns."""
    out = []
    for _ in range(rng.randint(0, lines)):
        line = ""
        for _ in range(rng.randint(1, 3)):
            word = rng.choice(WORDS)
            candidate = (line + " " + word) if line else word
            if len(candidate) <= width:
                line = candidate
        out.append(line)
    return out


def make_table(rng):
    rows = rng.randint(1, 6)
    cols = rng.randint(1, 6)
    widths = [rng.randint(3, 12) for _ in range(cols)]
    heights = [rng.randint(1, 3) for _ in range(rows)]
    rects = partition(rows, cols, rng, join=rng.choice([0.15, 0.3, 0.5]))
    if len(rects) < 2:
        return None, None  # a lone box is not read as a table by design
    xs = [0]
    for w in widths:
        xs.append(xs[-1] + w + 1)
    ys = [0]
    for h in heights:
        ys.append(ys[-1] + h + 1)
    canvas = [[" "] * (xs[-1] + 1) for _ in range(ys[-1] + 1)]
    # A header rule under the first row when no cell crosses it.
    head = rows > 1 and rng.random() < 0.4 and all(not (t == 0 and b > 1) for t, _, b, _ in rects)
    for top, left, bottom, right in rects:
        x0, x1, y0, y1 = xs[left], xs[right], ys[top], ys[bottom]
        for x in range(x0 + 1, x1):
            for y in (y0, y1):
                if canvas[y][x] not in "+":
                    canvas[y][x] = "=" if head and y == ys[1] else "-"
        for y in range(y0 + 1, y1):
            canvas[y][x0] = "|"
            canvas[y][x1] = "|"
        for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
            canvas[y][x] = "+"
    truth = set()
    for top, left, bottom, right in rects:
        x0, x1, y0, y1 = xs[left], xs[right], ys[top], ys[bottom]
        written = []
        # Some cells are written without a margin, their text touching the
        # bars on either side.
        margin = 0 if rng.random() < 0.25 else 1
        inner = x1 - x0 - 1 - 2 * margin
        if inner >= 1:
            written = cell_text(rng, inner, y1 - y0 - 1)
        truth.add((top, left, bottom, right, normal_text(written)))
        for k, line in enumerate(written):
            start = x0 + 1 + margin + (inner - len(line) if margin == 0 and rng.random() < 0.5 else 0)
            for j, ch in enumerate(line):
                canvas[y0 + 1 + k][start + j] = ch
    # A boundary that every cell crosses is not drawn, so the grid has only
    # the rows and columns that some cell starts or ends at.
    row_at = {y: k for k, y in enumerate(sorted({r for t, _, b, _ in rects for r in (t, b)}))}
    col_at = {x: k for k, x in enumerate(sorted({c for _, l, _, r in rects for c in (l, r)}))}
    truth = {(row_at[t], col_at[l], row_at[b] - row_at[t], col_at[r] - col_at[l], text, head and t == 0)
             for t, l, b, r, text in truth}
    return ["".join(row).rstrip() for row in canvas], truth


def normal_text(lines):
    lines = [line.strip() for line in lines]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def docutils_cells(lines):
    try:
        _, head, body = GridTableParser().parse(StringList(lines))
    except TableMarkupError as e:
        return None, str(e)
    cells = set()
    for r, row in enumerate(head + body):
        c = 0
        for cell in row:
            if cell is not None:
                morerows, morecols, _, block = cell
                cells.add((r, c, morerows + 1, morecols + 1, normal_text(list(block)), r < len(head)))
            c += 1
    return cells, None


class TableReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self.cell = [int(a.get("rowspan", 1)), int(a.get("colspan", 1)), "", tag == "th"]

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.tables[-1][-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[2] += data


def html_cells(text):
    reader = TableReader()
    reader.feed(text)
    result = []
    for table in reader.tables:
        taken = set()
        cells = set()
        for r, row in enumerate(table):
            c = 0
            for rowspan, colspan, content, header in row:
                while (r, c) in taken:
                    c += 1
                for rr in range(r, r + rowspan):
                    for cc in range(c, c + colspan):
                        taken.add((rr, cc))
                cells.add((r, c, rowspan, colspan, normal_text(content.replace("\r\n", "\n").split("\n")), header))
                c += colspan
        result.append(cells)
    return result


def convert(boxlift, settings, lines, work, options=()):
    source = work / "table.txt"
    out = work / "table.html"
    source.write_text("\n".join(lines) + "\n", encoding="utf-8")
    if out.exists():
        out.unlink()
    code = subprocess.run([boxlift, *options, settings, source, out], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True).returncode
    return code, (out.read_text(encoding="utf-8") if out.exists() else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    parser.add_argument("--count", type=int, default=600)
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--show", type=int, default=3, help="differences to show")
    parser.add_argument("--write-fixture", metavar="DIR")
    # The rows as drawn by default: docutils reads a grid's bands, where the
    # records reading (--rows=auto) may part or join them by their texts.
    parser.add_argument("--option", action="append", default=None,
                        help="an option for boxlift (default: --rows=drawn); repeat for more")
    args = parser.parse_args()
    if args.option is None:
        args.option = ["--rows=drawn"]
    rng = random.Random(args.seed)
    tables = []
    truths = []
    while len(tables) < args.count:
        t, truth = make_table(rng)
        if t is not None:
            tables.append(t)
            truths.append(truth)
    if args.write_fixture:
        text = "Grid tables with joined cells, as reStructuredText writes them.\n\n"
        text += "\n\nSome prose between them: C++, a|b, x-ray, +--+ and 1+1=2.\n\n".join(
            "\n".join(t) for t in tables[:8])
        Path(args.write_fixture, "source.txt").write_text(text + "\n", encoding="utf-8")
        return 0
    agree = 0
    rejected = 0
    shown = 0
    boxlift_true = 0
    docutils_true = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        settings = work / "s.ini"
        settings.write_bytes(SETTINGS.replace("\n", "\r\n").encode())
        for n, lines in enumerate(tables):
            expected, error = docutils_cells(lines)
            code, out = convert(args.boxlift, settings, lines, work, args.option)
            got = html_cells(out)
            read = got[0] if code == 0 and len(got) == 1 else None
            boxlift_true += read == truths[n]
            docutils_true += expected == truths[n]
            if expected is None:
                rejected += 1
                continue
            if read == expected:
                agree += 1
            elif shown < args.show:
                shown += 1
                print(f"table {n}: exit {code}, {len(got)} table(s)")
                print("\n".join("    " + line for line in lines))
                print("  boxlift only: ", sorted((read or set()) - expected))
                print("  docutils only:", sorted(expected - (read or set())))
    checked = len(tables) - rejected
    print(f"grid tables: {len(tables)} generated, {rejected} rejected by docutils")
    print(f"boxlift and docutils read alike: {agree} of {checked} ({100.0 * agree / max(checked, 1):.1f} %)")
    print(f"as drawn (the generator's cells): boxlift {boxlift_true}, docutils {docutils_true} of {len(tables)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
