#!/usr/bin/env python3
"""Random Markdown pipe tables, each cell checked in boxlift's reading.

Draws pipe tables as people and tools write them: with and without outer
pipes, padded or not, delimiter rows with every alignment, rows shorter and
longer than the header, escaped pipes and other backslash escapes, `<br>`
line breaks, placeholder rows of `-`, one-column tables. The generator knows
what a Markdown reader makes of each line (the header's columns, a short row
padded with empty cells, a long row's excess cells dropped), converts the
tables with a built boxlift to JSON and checks every cell in its row and
column, every column's alignment, and that each excess cell is named by the
warning of its line. It prints the counts and the first failures, and exits
with 1 when any table lost text without a word.

    python3 bench/pipe_tables.py [--boxlift PATH] [--count N] [--seed S]
"""

import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SETTINGS = (
    "AttributesTable={}\nUseCaption=N\nAttributesCaption={}\nFirstTagsInCaption={}\n"
    "LastTagsInCaption={}\nTextCaption={}\nFirstCaptionNum=1\nAttributesTR={}\n"
    "UpTH=0\nLeftTH=0\nAttributesTH={}\nFirstTagsInTH={}\nLastTagsInTH={}\n"
    "AttributesTD={}\nFirstTagsInTD={}\nLastTagsInTD={}\nDelSpaceInCells=Y\n"
    "UseNbspInSpaceCells=N\nRecode=3\nUseLRaquo=N\n"
)
# Each word as written in a cell and as a Markdown reader gives it back.
WORDS = [("alpha", "alpha"), ("Борис", "Борис"), ("a \\| b", "a | b"), ("\\|", "|"), ("x-ray", "x-ray"),
         ("1+1=2", "1+1=2"), ("\\*not\\*", "*not*"), ("*em*", "*em*"), ("`code`", "`code`"),
         ("&amp;", "&amp;"), ("a\\\\b", "a\\b"), ("C:\\dir", "C:\\dir"), ("[l](u)", "[l](u)"),
         ("東京", "東京"), ("-", "-"), ("---", "---"), (":--", ":--"), ("\\<br\\>", "<br>"), ("3.14", "3.14"),
         ("snake_case", "snake_case"), ("ёлка", "ёлка"), ("#1", "#1"), ("a+b", "a+b")]
ALIGN = {"": None, ":": "left", "::": "center", "-:": "right"}


def cell(rng):
    """A cell as written and as read: words, maybe a line break, maybe empty."""
    if rng.random() < 0.12:
        return "", ""
    written, lines, line = [], [], []
    for _ in range(rng.randint(1, 3)):
        w, r = rng.choice(WORDS)
        if line and rng.random() < 0.15:
            written.append(rng.choice(["<br>", "<br/>", "<BR>"]))
            lines.append(" ".join(line))
            line = []
        written.append(w)
        line.append(r)
    lines.append(" ".join(line))
    return " ".join(written), "\n".join(lines)


def opens_block(text):
    """Whether a line starting with `text` could start another block."""
    return re.match(r"[-+*#>`~_=\d\s]|$", text) is not None


def write_row(cells, rng, pad):
    outer = rng.random() < 0.6
    lead = outer or opens_block(cells[0]) or len(cells) == 1
    trail = outer or cells[-1] == "" or len(cells) == 1
    sep = " | " if pad else "|"
    line = sep.join(cells)
    if lead:
        line = ("| " if pad else "|") + line
    if trail:
        line += " |" if pad else "|"
    return line


def table(rng):
    """The lines of one table, what each row reads as, the alignments and
    the excess cells of each line (index into the lines)."""
    columns = 1 if rng.random() < 0.15 else rng.randint(2, 5)
    pad = rng.random() < 0.7
    header = [cell(rng) for _ in range(columns)]
    while header[0][0] == "":
        header[0] = cell(rng)
    aligns = [rng.choice(list(ALIGN)) for _ in range(columns)]
    delims = []
    for a in aligns:
        dashes = "-" * rng.randint(1, 5)
        delims.append({"": dashes, ":": ":" + dashes, "::": ":" + dashes + ":", "-:": dashes + ":"}[a])
    lines = [write_row([w for w, _ in header], rng, pad), write_row(delims, rng, pad)]
    rows = [[r for _, r in header]]
    excess = {}
    for _ in range(rng.randint(0, 6)):
        kind = rng.random()
        if kind < 0.1:
            cells = [("-", "-")] * columns
        else:
            n = columns
            if kind < 0.3:
                n = rng.randint(1, columns)
            elif kind < 0.45:
                n = columns + rng.randint(1, 3)
            cells = [cell(rng) for _ in range(n)]
        if all(w == "" for w, _ in cells):
            cells[0] = ("x", "x")
        lines.append(write_row([w for w, _ in cells], rng, pad))
        read = [r for _, r in cells[:columns]]
        rows.append(read + [""] * (columns - len(read)))
        if len(cells) > columns:
            excess[len(lines) - 1] = [w for w, _ in cells[columns:]]
    return lines, rows, [ALIGN[a] for a in aligns], excess


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=26)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    per_document = 50
    checked = cells_checked = excess_checked = 0
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        settings = Path(tmp) / "s.ini"
        settings.write_bytes(SETTINGS.replace("\n", "\r\n").encode())
        done = 0
        while done < args.count:
            n = min(per_document, args.count - done)
            text, tables = [], []
            for _ in range(n):
                lines, rows, aligns, excess = table(rng)
                text.append("A table follows.")
                text.append("")
                first = len(text) + 1
                text.extend(lines)
                text.append("")
                tables.append((lines, rows, aligns, {first + k: v for k, v in excess.items()}))
            source = Path(tmp) / "t.md"
            source.write_text("\n".join(text) + "\n", encoding="utf-8")
            result = subprocess.run([args.boxlift, "--no-wait", "--to=json", str(settings), str(source), "-"],
                                    stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
            got = json.loads(result.stdout.decode("utf-8"))["tables"] if result.returncode == 0 else []
            warnings = result.stderr.decode("utf-8", "replace")
            for k, (lines, rows, aligns, excess) in enumerate(tables):
                checked += 1
                problems = []
                t = got[k] if k < len(got) else None
                if t is None:
                    problems.append("table not found")
                else:
                    if t["rows"] != rows:
                        problems.append(f"rows {t['rows']!r} != {rows!r}")
                    if t.get("align") != aligns:
                        problems.append(f"align {t.get('align')!r} != {aligns!r}")
                    cells_checked += sum(len(r) for r in rows)
                for line, left_out in excess.items():
                    found = re.search(rf"Warning: line {line}: table {k + 1} has .*", warnings)
                    for w in left_out:
                        excess_checked += 1
                        if not found or f'"{w}"' not in found.group(0):
                            problems.append(f"line {line}: excess cell {w!r} not named")
                if problems:
                    failures.append(("\n".join(lines), problems))
            done += n
    print(f"{checked} tables, {cells_checked} cells and {excess_checked} excess cells checked; "
          f"{len(failures)} tables lost text or read otherwise")
    for drawing, problems in failures[:5]:
        print("----\n" + drawing + "\n" + "\n".join(problems))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
