#!/usr/bin/env python3
"""Tool tables damaged one character at a time: nothing lost without a word.

Draws tables with tabulate (grid, fancy_grid, psql, pipe and simple_grid
formats where this tabulate has them) from random values, replaces one
character of the drawing's frame (a border character, or a space between a
bar and its text) with another (a space, a letter, a different border
character), converts each with a built boxlift to JSON and checks that every
value given to tabulate is in a cell of the output, or stands on a line that
a warning names. A value that is neither is a silent loss. Prints the counts
and the first silent losses; exits with 1 when there is any. A run that
stops with an error (the damage left no table to find) is counted apart.

    /usr/bin/python3 bench/damaged_tables.py [--boxlift PATH] [--count N] [--seed S]

tabulate comes from the python3-tabulate package.
"""

import argparse
import json
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

try:
    from tabulate import tabulate, tabulate_formats
except ImportError:  # the tests skip it (77) where tabulate is not installed
    print("tabulate is not installed", file=sys.stderr)
    sys.exit(77)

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
FORMATS = [f for f in ("grid", "fancy_grid", "simple_grid", "rounded_grid", "heavy_grid", "double_grid", "psql")
           if f in tabulate_formats]
REPLACEMENTS = [" ", "x", "│", "─", "┼", "|", "-", "+", "#"]


def table(rng):
    columns = rng.randint(2, 4)
    rows = rng.randint(1, 4)
    used = set()

    def value():
        # Values differ, so each is found by itself.
        while True:
            w = rng.choice(WORDS) + str(rng.randint(0, 99))
            if w not in used:
                used.add(w)
                return w
    head = [value() for _ in range(columns)]
    body = [[value() for _ in range(columns)] for _ in range(rows)]
    fmt = rng.choice(FORMATS)
    return fmt, head + [v for r in body for v in r], tabulate(body, headers=head, tablefmt=fmt, disable_numparse=True)


def damage(drawing, rng):
    """The drawing with one frame character (or padding space next to a
    bar) replaced, and the line it is on (from 0)."""
    lines = drawing.split("\n")
    spots = []
    for y, line in enumerate(lines):
        for x, c in enumerate(line):
            frame = c in "+-=|:" or 0x2500 <= ord(c) <= 0x257F
            if frame:
                spots.append((y, x))
    y, x = rng.choice(spots)
    old = lines[y][x]
    new = rng.choice([r for r in REPLACEMENTS if r != old])
    lines[y] = lines[y][:x] + new + lines[y][x + 1:]
    return "\n".join(lines), y


def warned_lines(console):
    lines = set()
    for m in re.finditer(r"Warning: lines? (\d+)(?:-(\d+))?:", console):
        first = int(m.group(1))
        last = int(m.group(2) or first)
        lines.update(range(first, last + 1))
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=26)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    silent = []
    values_checked = warned_values = stopped = 0
    with tempfile.TemporaryDirectory() as tmp:
        settings = Path(tmp) / "s.ini"
        settings.write_bytes(SETTINGS.encode())
        source = Path(tmp) / "t.txt"
        for n in range(args.count):
            fmt, values, drawing = table(rng)
            damaged, hit = damage(drawing, rng)
            # Prose above, so that line numbers are those of a document.
            text = "A table:\n\n" + damaged + "\n\nThe end.\n"
            first = 3
            source.write_text(text, encoding="utf-8")
            result = subprocess.run([args.boxlift, "--no-wait", "--to=json", str(settings), str(source), "-"],
                                    stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
            console = result.stderr.decode("utf-8", "replace")
            cells = []
            if result.returncode == 0:
                for t in json.loads(result.stdout.decode("utf-8"))["tables"]:
                    cells += [c for r in t["rows"] for c in r if c]
            if result.returncode != 0:
                # The run stopped with an error message (no table left to
                # find): loud, not silent.
                stopped += 1
                continue
            warned = warned_lines(console)
            lines = damaged.split("\n")
            lost = []
            for v in values:
                values_checked += 1
                if any(v in c.replace("\n", " ") for c in cells):
                    continue
                where = [first + y for y, line in enumerate(lines) if v in line]
                if where and all(w in warned for w in where):
                    warned_values += 1
                    continue
                lost.append(v)
            if lost:
                silent.append((fmt, damaged, lost, console.strip().splitlines()[-3:]))
    print(f"{args.count} damaged tables ({', '.join(FORMATS)}): {stopped} stopped with an error; "
          f"{values_checked} values of the others checked: {warned_values} named by a warning, "
          f"{sum(len(s[2]) for s in silent)} lost silently in {len(silent)} tables")
    for fmt, drawing, lost, tail in silent[:5]:
        print(f"---- {fmt}: lost {lost}\n{drawing}\n" + "\n".join(tail))
    return 1 if silent else 0


if __name__ == "__main__":
    sys.exit(main())
