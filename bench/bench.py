#!/usr/bin/env python3
"""Speed and memory benchmark of the boxlift converter.

Generates documents with a fixed seed into a temporary directory, converts
each with the built boxlift and prints, per document, its size, the cells
and tables boxlift reported, the exit code, the wall time and the peak
resident size. It asserts nothing: the targets are judged from the figures.

    python3 bench/bench.py [path/to/boxlift] [--repeat N] [--quick] [--keep]
    python3 bench/bench.py [path/to/boxlift] --formats

--formats times Markdown, CSV and JSON against HTML on the bench's tables
instead (each within FORMAT_LIMIT of the HTML time is the target).

The binary defaults to build/converter/boxlift under the repository root;
default.ini must lie beside it (the build puts it there).
"""

import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SEED = 20240531
MIB = 1 << 20
RSS_LIMIT_KB = 16 * 1024        # peak resident size target, every document
DOUBLING_LIMIT = 2.3            # time factor allowed per doubling of input
ICONV_LIMIT = 10.0              # 120 x 120 grid: boxlift time / iconv time
ICONV_TABLE_LIMIT = 3.0         # 400 x 30 table: boxlift time / iconv time
UTF8_LIMIT = 1.5                # 400 x 30 table: UTF-8 time / CP866 time
FORMAT_LIMIT = 1.10             # Markdown, CSV, JSON time / HTML time, same document
FORMATS = ("markdown", "csv", "json")
FORMAT_RUNS = 40                # alternating rounds of the four formats per document
RUN_TIMEOUT = 600               # seconds before a run is killed as hung
HAVE_TIME = os.access("/usr/bin/time", os.X_OK)
FAST_RUNS = 15                  # runs made of a document that converts fast
FAST_BUDGET = 2.0               # ... while its runs took fewer seconds than this

CRLF = b"\r\n"

# Code page 866 single-line box characters, keyed by their arms
# (up, down, left, right).
BOX = {
    (0, 1, 0, 1): 0xDA,  # top-left corner
    (0, 1, 1, 0): 0xBF,  # top-right corner
    (1, 0, 0, 1): 0xC0,  # bottom-left corner
    (1, 0, 1, 0): 0xD9,  # bottom-right corner
    (0, 0, 1, 1): 0xC4,  # horizontal
    (1, 1, 0, 0): 0xB3,  # vertical
    (0, 1, 1, 1): 0xC2,  # tee down
    (1, 0, 1, 1): 0xC1,  # tee up
    (1, 1, 0, 1): 0xC3,  # tee right
    (1, 1, 1, 0): 0xB4,  # tee left
    (1, 1, 1, 1): 0xC5,  # cross
}
HORIZONTAL = 0xC4
VERTICAL = 0xB3

WORDS = [w.encode("cp866") for w in (
    "the table of contents lists every chapter with its page number and "
    "a short note on what changed since the previous release of the manual "
    "данные таблицы приведены по состоянию на конец отчётного года и "
    "сверены с первичными документами бухгалтерского учёта предприятия "
    "register port value flags reset count total price qty item note").split()]


# ---------------------------------------------------------------- documents

def prose_line(rng):
    """One line of prose, 30 to 78 columns, without box-drawing bytes."""
    limit = rng.randint(30, 78)
    words = []
    length = 0
    while True:
        w = rng.choice(WORDS)
        if length + len(w) + 1 > limit:
            break
        words.append(w)
        length += len(w) + 1
    return b" ".join(words)


def prose(rng, lines):
    return [prose_line(rng) for _ in range(lines)]


def cell_label(rng, n, width):
    text = (b"%d " % n) + rng.choice(WORDS)
    return text[:width]


def draw_table(ids, col_widths, row_heights, labels, indent=0):
    """Draws a table as a list of lines (bytes, no line ends).

    ids[r][c] names the cell covering grid position (r, c), or None where no
    cell is (a ragged table). Positions with the same id must form a
    rectangle. col_widths and row_heights give each grid column's interior
    columns and each grid row's text lines; labels[id] is the text written
    on the first line of the cell.
    """
    rows = len(ids)
    cols = len(ids[0])

    def at(r, c):
        if 0 <= r < rows and 0 <= c < cols:
            return ids[r][c]
        return None

    xs = [indent]
    for w in col_widths:
        xs.append(xs[-1] + w + 1)
    width = xs[-1] + 1

    first = {}
    for r in range(rows):
        for c in range(cols):
            i = ids[r][c]
            if i is not None and i not in first:
                first[i] = (r, c)
    extent = {}
    for i, (r, c) in first.items():
        c1 = c
        while at(r, c1 + 1) == i:
            c1 += 1
        extent[i] = (xs[c] + 1, xs[c1 + 1])  # interior columns [from, to)

    lines = []
    for i in range(rows + 1):
        line = bytearray(b" " * width)
        for j in range(cols + 1):
            up = at(i - 1, j - 1) != at(i - 1, j)
            down = at(i, j - 1) != at(i, j)
            left = at(i - 1, j - 1) != at(i, j - 1)
            right = at(i - 1, j) != at(i, j)
            arms = (int(up), int(down), int(left), int(right))
            if arms in BOX:
                line[xs[j]] = BOX[arms]
            if j < cols and right:
                line[xs[j] + 1:xs[j + 1]] = bytes([HORIZONTAL]) * col_widths[j]
        lines.append(bytes(line))
        if i == rows:
            break
        for k in range(row_heights[i]):
            line = bytearray(b" " * width)
            for j in range(cols + 1):
                if at(i, j - 1) != at(i, j):
                    line[xs[j]] = VERTICAL
            if k == 0:
                for c in range(cols):
                    cid = ids[i][c]
                    if cid is not None and first[cid] == (i, c):
                        start, end = extent[cid]
                        text = labels[cid][:end - start]
                        line[start:start + len(text)] = text
            lines.append(bytes(line))
    return lines


def regular_ids(rows, cols):
    return [[r * cols + c for c in range(cols)] for r in range(rows)]


def grid_lines(rng, rows, cols, cell_width=5, indent=0):
    ids = regular_ids(rows, cols)
    labels = {i: cell_label(rng, i + 1, cell_width) for i in range(rows * cols)}
    return draw_table(ids, [cell_width] * cols, [1] * rows, labels, indent)


def joined_ids(rng, rows, cols, joins):
    """A regular grid with up to `joins` pairs of neighbours joined."""
    ids = regular_ids(rows, cols)
    for _ in range(joins):
        r = rng.randrange(rows)
        c = rng.randrange(cols)
        if rng.random() < 0.6:
            r2, c2 = r, c + 1
        else:
            r2, c2 = r + 1, c
        if r2 >= rows or c2 >= cols:
            continue
        a, b = ids[r][c], ids[r2][c2]
        single = lambda i: sum(row.count(i) for row in ids) == 1
        if a != b and single(a) and single(b):
            ids[r2][c2] = a
    return ids


def cell_count(ids):
    return len({i for row in ids for i in row if i is not None})


def write_doc(path, lines, final_crlf=True):
    data = CRLF.join(lines)
    if final_crlf:
        data += CRLF
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def doc_grid(path, rng, rows, cols, cell_width=5):
    lines = prose(rng, 3) + grid_lines(rng, rows, cols, cell_width) + prose(rng, 3)
    return write_doc(path, lines), rows * cols, 1


def doc_tables(path, rng, tables, target_cells=60, cell_limit=15000):
    """`tables` tables of about `target_cells` cells, some joined, among prose."""
    lines = prose(rng, 5)
    total = 0
    for t in range(tables):
        rows = rng.randint(5, 8)
        cols = max(2, round((target_cells + 3) / rows))
        ids = joined_ids(rng, rows, cols, 4)
        n = cell_count(ids)
        if total + n > cell_limit:
            raise ValueError("too many cells for the capacity")
        total += n
        widths = [rng.randint(3, 9) for _ in range(cols)]
        labels = {i: cell_label(rng, i + 1, 9) for i in range(rows * cols)}
        lines.append(b"Table %d. " % (t + 1) + prose_line(rng))
        lines += draw_table(ids, widths, [1] * rows, labels, indent=rng.randint(0, 4))
        lines += prose(rng, rng.randint(1, 6))
    return write_doc(path, lines), total, tables


def doc_table_400x30(path, rng):
    """One table of 400 rows and 30 columns with joined neighbours among
    prose: the everyday shape of a large table."""
    ids = joined_ids(rng, 400, 30, 2000)
    widths = [rng.randint(4, 9) for _ in range(30)]
    labels = {i: cell_label(rng, i + 1, 9) for i in range(400 * 30)}
    lines = prose(rng, 5) + draw_table(ids, widths, [1] * 400, labels, indent=2) + prose(rng, 5)
    return write_doc(path, lines), cell_count(ids), 1


# Light glyphs redrawn as today's programs draw them: rounded corners, heavy
# lines and junctions, all in UTF-8.
RESTYLE = str.maketrans("┌┐└┘─│┬┴├┤┼", "╭╮╰╯━┃┳┻┣┫╋")


def utf8_redrawn(src, dst):
    """Writes the CP866 document `src` as UTF-8 with LF line ends and heavy and
    rounded glyphs; returns its size."""
    with open(src, "rb") as f:
        text = f.read().decode("cp866").replace("\r\n", "\n").translate(RESTYLE)
    data = text.encode("utf-8")
    with open(dst, "wb") as f:
        f.write(data)
    return len(data)


# The same glyphs as an ASCII grid: corners and junctions "+", rules "-" and
# "=", bars "|".
ASCII_GRID = str.maketrans({**{c: "+" for c in "┌┐└┘├┤┬┴┼╔╗╚╝╠╣╦╩╬"}, "─": "-", "│": "|", "═": "=", "║": "|"})


def ascii_redrawn(src, dst):
    """Writes the CP866 document `src` as UTF-8 with LF line ends and its
    tables as ASCII grids; returns its size."""
    with open(src, "rb") as f:
        text = f.read().decode("cp866").replace("\r\n", "\n").translate(ASCII_GRID)
    data = text.encode("utf-8")
    with open(dst, "wb") as f:
        f.write(data)
    return len(data)


def doc_staircase(path, rng, steps):
    """One table of `steps` rows, row k one cell `steps` - k grid columns wide.

    Each row below the first leaves one uncovered rectangle at its right end
    that reaches the bottom of the table, so the table needs steps - 1 space
    cells.
    """
    ids = [[k if c < steps - k else None for c in range(steps)] for k in range(steps)]
    labels = {k: cell_label(rng, k + 1, 6) for k in range(steps)}
    lines = prose(rng, 2) + draw_table(ids, [1] * steps, [1] * steps, labels) + prose(rng, 2)
    return write_doc(path, lines), steps, 1


def doc_prose(path, rng, size):
    """About `size` bytes of prose with one small table in the middle.

    Written as a repeated 1 MiB block so that the file is made quickly.
    """
    block = bytearray()
    while len(block) < MIB:
        block += prose_line(rng) + CRLF
    block = bytes(block)
    copies = max(1, round(size / len(block) / 2))
    table = CRLF.join(prose(rng, 2) + grid_lines(rng, 3, 4, 8, indent=4) + prose(rng, 2)) + CRLF
    with open(path, "wb") as f:
        for _ in range(copies):
            f.write(block)
        f.write(table)
        for _ in range(copies):
            f.write(block)
    return os.path.getsize(path), 12, 1


def doc_tall_wide(path, rng, rows, cell_width):
    """Two cells per row, each `cell_width` columns inside: many long table
    lines, more than the converter keeps of them at once."""
    ids = regular_ids(rows, 2)
    labels = {i: cell_label(rng, i + 1, 12) for i in range(rows * 2)}
    lines = prose(rng, 2) + draw_table(ids, [cell_width] * 2, [1] * rows, labels) + prose(rng, 2)
    return write_doc(path, lines), rows * 2, 1


def doc_long_borders(path, rng, steps, width, tables=1):
    """A staircase of `steps` tall cells, each one column wide inside the
    drawing's lines of `width` columns: cell k starts on line k and runs to
    the bottom, so the cell finder walks `steps` long vertical borders, each
    down through many wide lines. `tables` such staircases follow each other,
    with prose between them.
    """
    lines = prose(rng, 2)
    for _ in range(tables):
        for k in range(steps):
            row = b"\xB3" * k + (b"\xDA\xBF" if k == 0 else b"\xC3\xBF")
            lines.append(row + b" " * (width - len(row) - 1) + b"x")
        lines.append(b"\xC0" + b"\xC1" * (steps - 1) + b"\xD9")
        lines += prose(rng, 2)
    return write_doc(path, lines), steps * tables, tables


# ------------------------------------------------------------------ running

class Result:
    def __init__(self, code, seconds, rss_kb, stdout, cpu=0.0):
        self.cpu = cpu  # user and system time of the run
        self.code = code
        self.seconds = seconds
        self.rss_kb = rss_kb
        self.stdout = stdout


TIME = "/usr/bin/time"


def run_once(cmd, stdout_path):
    """Runs cmd with stdin from /dev/null in a session of its own, so that an
    error stop finds no terminal and does not wait for a key. Returns its
    exit code, wall time and peak resident size.

    The peak resident size comes from /usr/bin/time, which starts the command
    from its own small process. Taken from Python's wait4 it would include
    the size of this Python process, which Linux carries over into the
    child's high-water mark through fork and exec.
    """
    rss_path = stdout_path + ".rss"
    wrapped = cmd
    if HAVE_TIME:
        wrapped = [TIME, "-f", "maxrss=%M", "-o", rss_path] + cmd
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(wrapped, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        timer = threading.Timer(RUN_TIMEOUT, lambda: os.killpg(proc.pid, 9))
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    rss_kb = usage.ru_maxrss
    if HAVE_TIME:
        with open(rss_path) as f:
            m = re.search(r"maxrss=(\d+)", f.read())
        rss_kb = int(m.group(1)) if m else -1
    with open(stdout_path, "rb") as f:
        text = f.read()
    return Result(proc.returncode, seconds, rss_kb, text, usage.ru_utime + usage.ru_stime)


def run_best(cmd, stdout_path, repeat):
    """The fastest of at least `repeat` runs; the largest resident size seen.

    Small documents convert in milliseconds, where start-up and scheduling
    noise rival the work itself, so while the runs so far took under
    FAST_BUDGET seconds together, up to FAST_RUNS runs are made.
    """
    best = None
    rss = 0
    spent = 0.0
    runs = 0
    while runs < repeat or (runs < FAST_RUNS and spent < FAST_BUDGET):
        r = run_once(cmd, stdout_path)
        runs += 1
        spent += r.seconds
        rss = max(rss, r.rss_kb)
        if best is None or r.seconds < best.seconds:
            best = r
        if r.code != 0:
            break
    best.rss_kb = rss
    return best


def reported(stdout, what):
    m = re.search(rb"found (\d+) " + what, stdout)
    return int(m.group(1)) if m else None


def html_elements(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    return data.count(b"<td") + data.count(b"<th")


def fmt_size(n):
    if n >= 10 * MIB:
        return "%.1f MiB" % (n / MIB)
    if n >= 10 * 1024:
        return "%.1f KiB" % (n / 1024)
    return "%d B" % n


class Bench:
    def __init__(self, boxlift, workdir, repeat, keep):
        self.boxlift = boxlift
        self.keep = keep
        self.workdir = workdir
        self.repeat = repeat
        self.misses = []

    def path(self, name):
        return os.path.join(self.workdir, name)

    def command(self, name):
        return [self.boxlift, self.path(name + ".txt"), self.path(name + ".html")]

    def convert(self, name, made, expect_code=0, repeat=None):
        """Converts document `name` (already written; `made` is its size,
        expected cells and expected tables) and prints one line of figures."""
        r = run_best(self.command(name), self.path(name + ".out"), repeat or self.repeat)
        return self.report(name, made, r, expect_code)

    def report(self, name, made, r, expect_code=0):
        size, cells, tables = made
        dst = self.path(name + ".html")
        found_cells = reported(r.stdout, rb"cell")
        found_tables = reported(r.stdout, rb"table")
        elements = html_elements(dst) if r.code == 0 else None
        spaces = elements - found_cells if elements is not None and found_cells else None
        notes = []
        if r.code != expect_code:
            notes.append("MISS: exit %d, expected %d" % (r.code, expect_code))
            tail = r.stdout[-200:].replace(b"\r", b"\n").decode("cp866", "replace")
            notes.append("last output: " + " | ".join(s for s in tail.split("\n") if s.strip())[-120:])
        if r.code == 0 and (found_cells != cells or found_tables != tables):
            notes.append("MISS: expected %d cells in %d tables" % (cells, tables))
        if r.rss_kb >= RSS_LIMIT_KB:
            notes.append("MISS: peak RSS >= 16 MiB")
        for n in notes:
            if n.startswith("MISS"):
                self.misses.append("%s: %s" % (name, n))
        print("%-22s %10s  cells %6s  tables %3s  space %5s  exit %2d  %8.3f s  %6.1f MiB%s" % (
            name, fmt_size(size),
            found_cells if found_cells is not None else "-",
            found_tables if found_tables is not None else "-",
            spaces if spaces is not None else "-",
            r.code, r.seconds, r.rss_kb / 1024,
            "".join("\n    " + n for n in notes)))
        sys.stdout.flush()
        return r

    def drop_large(self, name):
        """Removes a large document and its outputs once measured."""
        if self.keep:
            return
        for ext in (".txt", ".html", ".utf8"):
            p = self.path(name + ext)
            if os.path.exists(p) and os.path.getsize(p) > 8 * MIB:
                os.remove(p)

    def iconv_command(self, name):
        return ["iconv", "-f", "CP866", "-t", "UTF-8", "-o",
                self.path(name + ".utf8"), self.path(name + ".txt")]

    def iconv(self, name, repeat=None):
        return run_best(self.iconv_command(name), self.path(name + ".iconv.out"),
                        repeat or self.repeat)

    def series(self, title, steps):
        """steps: (label, name, maker) with makers growing about twofold."""
        print()
        print("Series: %s" % title)
        previous = None
        for label, name, maker in steps:
            made = maker(self.path(name + ".txt"))
            r = self.convert(name, made)
            self.drop_large(name)
            if previous is not None and r.code == 0:
                size_ratio = made[0] / previous[0]
                time_ratio = r.seconds / previous[1]
                per_doubling = time_ratio ** (1 / math.log2(size_ratio))
                mark = ""
                if per_doubling > DOUBLING_LIMIT:
                    mark = "  MISS"
                    self.misses.append("%s: %.2f per doubling" % (name, per_doubling))
                print("    %-18s size x%.2f  time x%.2f  -> x%.2f per doubling%s" % (
                    label, size_ratio, time_ratio, per_doubling, mark))
            previous = (made[0], r.seconds)


def compare_formats(b, rng, rounds):
    """Each output format against HTML on the bench's tables, the runs of the
    four alternating so that all see the same machine load. Compared by
    processor time (user and system), which other work on the machine
    disturbs less than the wall time of runs this short."""
    docs = []
    docs.append(("grid-120x120", doc_grid(b.path("grid-120x120.txt"), rng, 120, 120)))
    made = doc_table_400x30(b.path("table-400x30.txt"), rng)
    docs.append(("table-400x30", made))
    docs.append(("table-400x30-utf8",
                 (utf8_redrawn(b.path("table-400x30.txt"), b.path("table-400x30-utf8.txt")),) + made[1:]))
    docs.append(("tables-250", doc_tables(b.path("tables-250.txt"), rng, 250)))
    print("%-22s %10s %10s %10s %10s   format / HTML (processor time)" % ("document", "html", *FORMATS))
    for name, made in docs:
        src = b.path(name + ".txt")
        commands = {"html": [b.boxlift, src, b.path(name + ".html")]}
        for f in FORMATS:
            commands[f] = [b.boxlift, "--to=" + f, src, b.path(name + "." + f)]
        best = {}
        for _ in range(rounds):
            for f, cmd in commands.items():
                r = run_once(cmd, b.path(name + "." + f + ".out"))
                if r.code != 0:
                    b.misses.append("%s --to=%s: exit %d" % (name, f, r.code))
                if f not in best or r.cpu < best[f]:
                    best[f] = r.cpu
        ratios = [best[f] / best["html"] for f in FORMATS]
        marks = []
        for f, ratio in zip(FORMATS, ratios):
            if ratio > FORMAT_LIMIT:
                marks.append("%s MISS" % f)
                b.misses.append("%s: %s %.2f x HTML" % (name, f, ratio))
        print("%-22s %8.3f s %8.3f s %8.3f s %8.3f s   %s%s" % (
            name, best["html"], *(best[f] for f in FORMATS), " ".join("%.2f" % r for r in ratios),
            ("  " + ", ".join(marks)) if marks else ""))
        sys.stdout.flush()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("boxlift", nargs="?",
                        default=os.path.join(root, "build", "converter", "boxlift"),
                        help="the boxlift binary (default: build/converter/boxlift)")
    parser.add_argument("--repeat", type=int, default=3,
                        help="runs per document; the fastest is shown (default 3)")
    parser.add_argument("--quick", action="store_true",
                        help="leave out the 200 MiB document and the larger series steps")
    parser.add_argument("--keep", action="store_true",
                        help="keep the generated documents and outputs")
    parser.add_argument("--formats", action="store_true",
                        help="time Markdown, CSV and JSON against HTML on the bench's tables, nothing else")
    args = parser.parse_args()

    boxlift = os.path.abspath(args.boxlift)
    if not os.access(boxlift, os.X_OK):
        sys.exit("boxlift not found at %s; build it or pass its path" % boxlift)
    if shutil.which("iconv") is None:
        sys.exit("iconv is needed for the reference timing (package libc-bin)")

    workdir = tempfile.mkdtemp(prefix="boxlift-bench-")
    rng = random.Random(SEED)
    b = Bench(boxlift, workdir, args.repeat, args.keep)
    print("boxlift: %s" % boxlift)
    print("documents in %s, seed %d" % (workdir, SEED))
    print("wall time: fastest of at least %d runs, of up to %d while they take under %g s in all"
          % (args.repeat, FAST_RUNS, FAST_BUDGET))
    if HAVE_TIME:
        print("peak RSS measured by /usr/bin/time (%M)")
    else:
        print("NOTE: /usr/bin/time is missing (install it with: apt-get install -y time);")
        print("      peak RSS below comes from wait4 and includes the size of this Python")
        print("      process, which the child inherits at fork: read it as an upper bound.")
    if args.formats:
        try:
            print("target: every format within %.0f%% of the HTML time (fastest of %d alternating runs)"
                  % ((FORMAT_LIMIT - 1) * 100, max(FORMAT_RUNS, args.repeat)))
            print()
            compare_formats(b, rng, max(FORMAT_RUNS, args.repeat))
        finally:
            if not args.keep:
                shutil.rmtree(workdir, ignore_errors=True)
        print()
        print("Missed targets:\n  " + "\n  ".join(b.misses) if b.misses else "All targets met.")
        return

    print("targets: exit 0, peak RSS < 16 MiB, time x%.1f at most per doubling, "
          "120 x 120 grid within %gx iconv, 400 x 30 table within %gx iconv and in UTF-8 "
          "within %gx its CP866 time" % (DOUBLING_LIMIT, ICONV_LIMIT, ICONV_TABLE_LIMIT, UTF8_LIMIT))
    print()
    print("%-22s %10s%14s%12s%13s%9s%12s%12s" % (
        "document", "size", "cells", "tables", "space", "exit", "wall", "peak RSS"))

    try:
        # A regular grid near the cell capacity, against iconv on the same file.
        made = doc_grid(b.path("grid-120x120.txt"), rng, 120, 120)
        # Alternate the two programs so that both see the same machine load.
        rounds = max(FAST_RUNS, args.repeat)
        r = ic = None
        for _ in range(rounds):
            rr = run_once(b.command("grid-120x120"), b.path("grid-120x120.out"))
            ii = run_once(b.iconv_command("grid-120x120"), b.path("grid-120x120.iconv.out"))
            if r is None or rr.seconds < r.seconds:
                r = rr
            if ic is None or ii.seconds < ic.seconds:
                ic = ii
        b.report("grid-120x120", made, r)
        ratio = r.seconds / ic.seconds
        mark = ""
        if ratio > ICONV_LIMIT:
            mark = "  MISS"
            b.misses.append("grid-120x120: %.1f x iconv" % ratio)
        print("    iconv -f CP866 -t UTF-8 on the same file (fastest of %d, alternating): "
              "exit %d  %.3f s  %.1f MiB" % (rounds, ic.code, ic.seconds, ic.rss_kb / 1024))
        print("    boxlift/iconv = %.2f%s" % (ratio, mark))

        # The 400 x 30 table in CP866 against iconv, then redrawn in UTF-8.
        made = doc_table_400x30(b.path("table-400x30.txt"), rng)
        utf8_made = (utf8_redrawn(b.path("table-400x30.txt"), b.path("table-400x30-utf8.txt")),) + made[1:]
        r = ic = u = None
        for _ in range(rounds):
            rr = run_once(b.command("table-400x30"), b.path("table-400x30.out"))
            ii = run_once(b.iconv_command("table-400x30"), b.path("table-400x30.iconv.out"))
            uu = run_once(b.command("table-400x30-utf8"), b.path("table-400x30-utf8.out"))
            r = rr if r is None or rr.seconds < r.seconds else r
            ic = ii if ic is None or ii.seconds < ic.seconds else ic
            u = uu if u is None or uu.seconds < u.seconds else u
        b.report("table-400x30", made, r)
        ratio = r.seconds / ic.seconds
        mark = ""
        if ratio > ICONV_TABLE_LIMIT:
            mark = "  MISS"
            b.misses.append("table-400x30: %.2f x iconv" % ratio)
        print("    iconv -f CP866 -t UTF-8 on the same file (fastest of %d, alternating): "
              "exit %d  %.3f s  %.1f MiB" % (rounds, ic.code, ic.seconds, ic.rss_kb / 1024))
        print("    boxlift/iconv = %.2f%s (target %g)" % (ratio, mark, ICONV_TABLE_LIMIT))
        b.report("table-400x30-utf8", utf8_made, u)
        ratio = u.seconds / r.seconds
        mark = ""
        if ratio > UTF8_LIMIT:
            mark = "  MISS"
            b.misses.append("table-400x30-utf8: %.2f x the CP866 run" % ratio)
        print("    UTF-8 (heavy and rounded glyphs, LF) / CP866 = %.2f%s (target %g)" % (ratio, mark, UTF8_LIMIT))
        ascii_made = (ascii_redrawn(b.path("table-400x30.txt"), b.path("table-400x30-ascii.txt")),) + made[1:]
        a = b.convert("table-400x30-ascii", ascii_made)
        if a is not None:
            print("    ASCII grid (+ - = |, UTF-8, LF) / CP866 = %.2f" % (a.seconds / r.seconds))

        made = doc_tables(b.path("tables-250.txt"), rng, 250)
        b.convert("tables-250", made)

        made = doc_staircase(b.path("space-1000.txt"), rng, 1001)
        b.convert("space-1000", made)
        made = doc_staircase(b.path("space-1001.txt"), rng, 1002)
        print("    (one step more needs 1001 space cells: exit 11 expected)")
        b.convert("space-1001", made, expect_code=11, repeat=1)

        made = doc_grid(b.path("wide-3x5000.txt"), rng, 3, 5000)
        b.convert("wide-3x5000", made)

        made = doc_tall_wide(b.path("tall-wide-150x2.txt"), rng, 150, 30000)
        b.convert("tall-wide-150x2", made)

        made = doc_long_borders(b.path("long-borders-1000.txt"), rng, 1000, 20000)
        b.convert("long-borders-1000", made)

        # The same drawing in UTF-8, with more long lines than the decoded
        # lines' block notes used to cover: past that, every miss decoded its
        # line whole and the run turned quadratic.
        made = doc_long_borders(b.path("long-borders-4000.txt"), rng, 1000, 10000, tables=4)
        utf8_made = (utf8_redrawn(b.path("long-borders-4000.txt"), b.path("long-borders-4000-utf8.txt")),) + made[1:]
        r = b.convert("long-borders-4000", made)
        u = b.convert("long-borders-4000-utf8", utf8_made)
        print("    UTF-8 (heavy and rounded glyphs, LF) / CP866 = %.2f" % (u.seconds / r.seconds))
        b.drop_large("long-borders-4000")
        b.drop_large("long-borders-4000-utf8")

        if not args.quick:
            made = doc_prose(b.path("prose-200M.txt"), rng, 200 * MIB)
            r = b.convert("prose-200M", made, repeat=1)
            ic = b.iconv("prose-200M", repeat=1)
            print("    pass 1 reads %.0f MiB/s; iconv on the same file: %.3f s" % (
                made[0] / MIB / r.seconds, ic.seconds))
            b.drop_large("prose-200M")

        sides = [15, 21, 30, 42, 60, 85, 120]
        counts = [15, 30, 60, 120, 240]
        widths = [625, 1250, 2500, 5000, 10000]
        megs = [16, 32, 64, 128]
        if args.quick:
            sides, counts, widths, megs = sides[:5], counts[:4], widths[:4], megs[:2]

        b.series("square grids (cells double)", [
            ("%dx%d" % (s, s), "grid-%d" % s,
             lambda p, s=s: doc_grid(p, random.Random(SEED + s), s, s))
            for s in sides])
        b.series("tables of 60 cells among prose (tables double)", [
            ("%d tables" % n, "tables-%d" % n,
             lambda p, n=n: doc_tables(p, random.Random(SEED + n), n))
            for n in counts])
        b.series("one-row tables (line width doubles)", [
            ("1x%d" % w, "row-%d" % w,
             lambda p, w=w: doc_grid(p, random.Random(SEED + w), 1, w))
            for w in widths])
        b.series("prose around one table (file size doubles)", [
            ("%d MiB" % m, "prose-%dM" % m,
             lambda p, m=m: doc_prose(p, random.Random(SEED + m), m * MIB))
            for m in megs])
    finally:
        if args.keep:
            print("\nkept %s" % workdir)
        else:
            shutil.rmtree(workdir, ignore_errors=True)

    print()
    if b.misses:
        print("Missed targets:")
        for m in b.misses:
            print("  " + m)
    else:
        print("All targets met.")


if __name__ == "__main__":
    main()
