#!/usr/bin/env python3
"""Large inputs: boxlift beside iconv, time, peak memory and growth.

Converts, each beside `iconv -f utf-8 -t utf-16` on the same file:

  sqlite-1M   a 1 000 000-record `sqlite3 -box` table (about 60 MB), with
              one output row per record when boxlift has --rows;
  log-100M    a 100 MiB log with 10 000 small sqlite tables between prose
              (and the same log at 50 and 200 MiB);
  400x30      the 400 x 30 table of bench.py, redrawn in UTF-8 (and in
              CP866 beside `iconv -f CP866 -t UTF-8`, as bench.py times it).

The large inputs are also made at half their size, so the time factor per
doubling of input shows. Every line gives boxlift's and iconv's wall
and CPU time (user and system), their ratios and both peak resident sizes.
Nothing is asserted: the goals, judged by CPU time, which a shared machine
leaves comparable, are printed beside the figures and the last line lists
any missed.

    python3 bench/scale.py [path/to/boxlift] [--cache DIR] [--repeat N] [--shapes]
    python3 bench/scale.py [path/to/boxlift] --round3 [--pairs N]

    python3 bench/scale.py [path/to/boxlift] --boxed [--repeat N]

--boxed times only one box around one line of 2, 10, 20 and 40 million
columns (drawn with box-drawing characters; as an ASCII grid of two cells;
with tabs and letters beyond ASCII in its text) and prints the CPU time per
column, which should stay flat (within 1.5x across the sizes). The inputs
are made in a temporary folder and removed after their run (the largest is
about 280 MB).

--round3 times only the dense, hostile and nested shapes (a log of 10 000
small tables, one 10 MB line of + and -, a 1600 x 1600 grid of one-letter
cells, a 1.2-million-row unpadded pipe table, boxes nested in each other's
first cell) with the million records and the 400 x 30 tables, each in
paired runs beside iconv (medians), against the bounds of peak memory.

The inputs are kept in the cache folder (by default ~/.cache/boxlift-bench,
or $BOXLIFT_BENCH_CACHE), outside the repository, and made again only when
missing. The sqlite table is drawn by sqlite3 when it is installed, else by
a generator that draws the same bytes (checked against sqlite3 on a small
table whenever sqlite3 is there).
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the 400 x 30 table and the timed runner)

RATIO_GOAL = 4.0          # boxlift time / iconv time, the two large inputs
RSS_GOAL_KB = 64 * 1024   # peak resident size: the million records, every log
DOUBLING_GOAL = 2.2       # time factor per doubling of input

QUERY = """.mode box
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {count})
SELECT i AS id, 'customer ' || (i * 7919 % 100003) AS name,
       printf('%d-%02d-%02d', 2000 + i % 25, 1 + i % 12, 1 + i % 28) AS day,
       printf('%.2f', (i * 37 % 100000) / 100.0) AS amount FROM n;
"""


def have(tool):
    return any(os.access(os.path.join(p, tool), os.X_OK) for p in os.environ.get("PATH", "").split(os.pathsep))


def sqlite_rows(count):
    for i in range(1, count + 1):
        yield (str(i), "customer %d" % (i * 7919 % 100003),
               "%d-%02d-%02d" % (2000 + i % 25, 1 + i % 12, 1 + i % 28),
               "%.2f" % ((i * 37 % 100000) / 100.0))


def sqlite_box(count, out):
    """The bytes `sqlite3 -box` prints for QUERY: names centred, values
    left-aligned, each column as wide as its widest text."""
    names = ("id", "name", "day", "amount")
    widths = [len(n) for n in names]
    for row in sqlite_rows(count):
        widths = [max(w, len(v)) for w, v in zip(widths, row)]

    def rule(left, middle, right):
        return (left + middle.join("─" * (w + 2) for w in widths) + right + "\n").encode()

    def centred(text, width):
        space = width - len(text)
        return " " * (space // 2) + text + " " * (space - space // 2)

    out.write(rule("┌", "┬", "┐"))
    out.write(("│ " + " │ ".join(centred(n, w) for n, w in zip(names, widths)) + " │\n").encode())
    out.write(rule("├", "┼", "┤"))
    batch = []
    for row in sqlite_rows(count):
        batch.append("│ " + " │ ".join(v.ljust(w) for v, w in zip(row, widths)) + " │\n")
        if len(batch) == 10000:
            out.write("".join(batch).encode())
            batch.clear()
    out.write("".join(batch).encode())
    out.write(rule("└", "┴", "┘"))


def make_sqlite(path, count):
    with open(path + ".part", "wb") as out:
        if have("sqlite3"):
            subprocess.run(["sqlite3", ":memory:"], input=QUERY.format(count=count).encode(), stdout=out, check=True)
        else:
            sqlite_box(count, out)
    os.replace(path + ".part", path)


def check_generator():
    """The generator draws what sqlite3 draws (when sqlite3 is here)."""
    if not have("sqlite3"):
        return "sqlite3 not installed: the table is drawn by the generator"
    with tempfile.TemporaryFile() as mine:
        sqlite_box(2000, mine)
        mine.seek(0)
        drawn = subprocess.run(["sqlite3", ":memory:"], input=QUERY.format(count=2000).encode(),
                               capture_output=True, check=True).stdout
        same = mine.read() == drawn
    return "generator and sqlite3 draw the same bytes" if same else "generator DIFFERS from sqlite3"


LOG_WORDS = ("build step compiler linking test passed failed warning cache restored uploaded artifact "
             "runner docker image layer pulled checkout module package resolved").split()


def make_log(path, mib, tables):
    """Prose lines of a CI log, with one small table of 2 to 7 records
    (as sqlite3 -box draws them) after every stretch of them."""
    rng = random.Random(19)
    samples = []
    for k in range(2, 8):
        with tempfile.TemporaryFile() as t:
            sqlite_box(k, t)
            t.seek(0)
            samples.append(t.read())
    per_gap = int(mib * (1 << 20)) // tables
    with open(path + ".part", "wb") as out:
        written = 0
        for t in range(tables):
            gap = 0
            chunk = []
            while gap < per_gap - 400:
                line = "[%010d] %s\n" % (written + gap, " ".join(rng.choice(LOG_WORDS)
                                                                 for _ in range(rng.randint(4, 12))))
                chunk.append(line)
                gap += len(line)
            out.write("".join(chunk).encode())
            out.write(samples[t % len(samples)])
            written += gap + len(samples[t % len(samples)])
    os.replace(path + ".part", path)


def box_table(names, rows):
    """`names` and `rows` drawn as `sqlite3 -box` draws them (names centred,
    values left-aligned), as one string."""
    widths = [max(len(n), *(len(r[k]) for r in rows)) for k, n in enumerate(names)]

    def rule(left, middle, right):
        return left + middle.join("─" * (w + 2) for w in widths) + right + "\n"

    def centred(text, width):
        space = width - len(text)
        return " " * (space // 2) + text + " " * (space - space // 2)

    lines = [rule("┌", "┬", "┐"), "│ " + " │ ".join(centred(n, w) for n, w in zip(names, widths)) + " │\n",
             rule("├", "┼", "┤")]
    lines += ["│ " + " │ ".join(v.ljust(w) for v, w in zip(r, widths)) + " │\n" for r in rows]
    lines.append(rule("└", "┴", "┘"))
    return "".join(lines)


def make_dense_log(path, tables):
    """A log that is nearly all tables: `tables` tables of 3 columns and 8
    records, one prose line before each."""
    rng = random.Random(32)
    with open(path + ".part", "wb") as out:
        batch = []
        for t in range(tables):
            rows = [(str(t * 8 + k), rng.choice(LOG_WORDS) + " " + rng.choice(LOG_WORDS),
                     "%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99))) for k in range(8)]
            batch.append("[%06d] %s\n" % (t, " ".join(rng.choice(LOG_WORDS) for _ in range(6))))
            batch.append(box_table(("id", "step", "seconds"), rows))
            if len(batch) >= 2000:
                out.write("".join(batch).encode())
                batch.clear()
        out.write("".join(batch).encode())
    os.replace(path + ".part", path)


def make_long_rule(path, size):
    """One line of `size` bytes of `+` and `-` (no table at all)."""
    with open(path + ".part", "wb") as out:
        out.write((b"+---" * (size // 4 + 1))[:size] + b"\n")
    os.replace(path + ".part", path)


def make_tiny_grid(path, n):
    """An ASCII grid of n x n cells of one letter each."""
    rule = "+-" * n + "+\n"
    with open(path + ".part", "wb") as out:
        out.write(rule.encode())
        for r in range(n):
            out.write(("|" + "|".join(chr(97 + (r + c) % 26) for c in range(n)) + "|\n" + rule).encode())
    os.replace(path + ".part", path)


def make_unpadded_pipes(path, count):
    """A Markdown pipe table of `count` records whose columns are not padded."""
    with open(path + ".part", "wb") as out:
        out.write(b"|id|name|day|amount|\n|---|---|---|---:|\n")
        batch = []
        for row in sqlite_rows(count):
            batch.append("|" + "|".join(row) + "|\n")
            if len(batch) == 10000:
                out.write("".join(batch).encode())
                batch.clear()
        out.write("".join(batch).encode())
    os.replace(path + ".part", path)


def nested_boxes(depth):
    """Boxes `depth` deep, each drawn in the first cell of the one around
    it, with a one-letter cell beside it; returns the lines."""
    lines = ["┌───┐", "│ x │", "└───┘"]
    for level in range(depth):
        width = len(lines[0])
        inner = ["│ " + line + " │ " + ("y" if k == 0 else " ") + " │" for k, line in enumerate(lines)]
        lines = ["┌" + "─" * (width + 2) + "┬───┐"] + inner + ["└" + "─" * (width + 2) + "┴───┘"]
    return lines


def make_nested(path, depth):
    with open(path + ".part", "wb") as out:
        out.write(("\n".join(nested_boxes(depth)) + "\n").encode())
    os.replace(path + ".part", path)


def make_shape(path, mode, columns, count):
    """`sqlite3 -MODE` of `count` records of `columns` short values: tall
    (many records) or wide (many columns) bodies without rules."""
    names = ", ".join("'v' || (i * %d %% 97) AS c%d" % (k + 3, k) for k in range(columns))
    query = (".mode %s\nWITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
             "SELECT i AS id, %s FROM n;\n" % (mode, count, names))
    with open(path + ".part", "wb") as out:
        subprocess.run(["sqlite3", ":memory:"], input=query.encode(), stdout=out, check=True)
    os.replace(path + ".part", path)


# Shapes whose cost once grew faster than their size: an ASCII grid taller
# than the source cache, and wide ASCII grids (each junction's column was
# walked on its own); box-drawn twins beside them. Each series doubles.
SHAPES = [
    ("tall ASCII (sqlite3 -table, 4 columns)", "table", 4, (20000, 40000, 80000, 160000)),
    ("tall box (sqlite3 -box, 4 columns)", "box", 4, (20000, 40000, 80000, 160000)),
    ("wide ASCII (sqlite3 -table, 5000 rows)", "table", (40, 80, 160, 320), 5000),
    ("wide box (sqlite3 -box, 5000 rows)", "box", (40, 80, 160, 320), 5000),
]


def shapes(cache, boxlift, work, timed, repeat):
    """Processor time of each step of the SHAPES series, as drawn and in
    records mode, with the factor per doubling; returns the largest."""
    worst = 0.0
    print()
    print("%-40s %-7s %s" % ("shape", "rows", "CPU time per step (factor per doubling of the size)"))
    for title, mode, columns, counts in SHAPES:
        steps = [(c, counts) for c in columns] if isinstance(columns, tuple) else [(columns, n) for n in counts]
        for rows in ("drawn", "auto"):
            figures = []
            previous = None
            for cols, count in steps:
                path = cached(cache, "shape-%s-%dx%d.txt" % (mode, cols, count), make_shape, mode, cols, count)
                size = os.path.getsize(path)
                r = timed([boxlift, "--rows=" + rows, path, os.path.join(work, "shape.html")],
                          os.path.join(work, "shape.log"), repeat)
                text = "%.3fs" % r.cpu
                if previous:
                    # Per doubling of the file's size: wider columns make a
                    # step a little more than double.
                    factor = (r.cpu / previous[0]) ** (1 / math.log2(size / previous[1]))
                    text += " (x%.2f)" % factor
                    if r.cpu > 0.1:  # shorter runs are mostly start-up
                        worst = max(worst, factor)
                if r.code != 0:
                    text += " EXIT %d" % r.code
                previous = (r.cpu, size) if r.cpu > 0 else None
                figures.append(text)
            print("%-40s %-7s %s" % (title, rows, "  ".join(figures)), flush=True)
    return worst


# The shapes of the third round: dense tables, hostile inputs whose memory
# once grew with their size, and boxes nested in each other's first cell.
# Goals: CPU time against iconv's (median of paired runs), peak resident
# size at most the 64 MiB bound plus 8 bytes per input byte.
ROUND3_RATIO_GOALS = {"sqlite-1M": 3.0, "dense-log": 3.0, "400x30-cp866": 2.5}
BYTES_PER_INPUT_BYTE = 8
NESTED_DEPTHS = (120, 170, 240, 340, 480)   # each about doubles the file


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


def round3(cache, boxlift, work, pairs, records):
    """Paired runs (boxlift, then iconv on the same file) of each shape: the
    median CPU times, the median of the per-pair ratios and the largest
    resident sizes; then the nested boxes' series. Returns the goals missed."""
    rng = random.Random(bench.SEED)
    cp866 = os.path.join(work, "table-400x30.txt")
    bench.doc_table_400x30(cp866, rng)
    utf8 = os.path.join(work, "table-400x30-utf8.txt")
    bench.utf8_redrawn(cp866, utf8)
    shapes_ = [
        ("sqlite-1M", cached(cache, "sqlite-1M.txt", make_sqlite, 1000000), records, "UTF-8", pairs),
        ("dense-log", cached(cache, "dense-log-10k.txt", make_dense_log, 10000), [], "UTF-8", pairs),
        ("long-rule", cached(cache, "long-rule-10M.txt", make_long_rule, 10_000_000), [], "UTF-8", pairs),
        ("tiny-grid", cached(cache, "tiny-grid-1600.txt", make_tiny_grid, 1600), [], "UTF-8", pairs),
        ("unpadded-pipes", cached(cache, "unpadded-pipes-1.2M.txt", make_unpadded_pipes, 1_200_000), [], "UTF-8",
         pairs),
        ("400x30-utf8", utf8, [], "UTF-8", max(21, pairs)),
        ("400x30-cp866", cp866, [], "CP866", max(21, pairs)),
    ]
    misses = []
    print()
    print("paired runs, medians of CPU time (user and system)")
    print("%-16s %9s %9s %9s %7s %11s %10s  %s" % ("input", "size", "boxlift", "iconv", "ratio", "boxlift RSS",
                                                  "RSS bound", "tables/cells"))
    for name, path, extra, source, n in shapes_:
        mine, theirs, ratios, rss, code, out = [], [], [], 0, 0, b""
        for _ in range(n):
            r = bench.run_once([boxlift] + extra + [path, os.path.join(work, "r3.html")], os.path.join(work, "r3.log"))
            i = bench.run_once(["iconv", "-f", source, "-t", "UTF-16" if source == "UTF-8" else "UTF-8", "-o",
                                os.path.join(work, "r3.iconv"), path], os.path.join(work, "r3.iconv.log"))
            mine.append(r.cpu)
            theirs.append(i.cpu)
            ratios.append(r.cpu / i.cpu if i.cpu > 0 else float("inf"))
            rss = max(rss, r.rss_kb)
            code, out = r.code, r.stdout
        size = os.path.getsize(path)
        bound_kb = RSS_GOAL_KB + BYTES_PER_INPUT_BYTE * size // 1024
        ratio = median(ratios)
        found = "%s/%s" % (bench.reported(out, b"table"), bench.reported(out, b"cell"))
        print("%-16s %9s %8.3fs %8.3fs %6.2fx %7.1f MiB %6.0f MiB  %s%s" % (
            name, bench.fmt_size(size), median(mine), median(theirs), ratio, rss / 1024, bound_kb / 1024, found,
            "" if code in (0, 8) else "  EXIT %d" % code), flush=True)
        goal = ROUND3_RATIO_GOALS.get(name)
        if goal and ratio > goal:
            misses.append("%s: %.2f x iconv's CPU time (goal %g)" % (name, ratio, goal))
        if rss > bound_kb:
            misses.append("%s: peak RSS %.1f MiB (bound %.0f)" % (name, rss / 1024, bound_kb / 1024))
    print()
    print("nested boxes (each in the first cell of the one around it): CPU time, factor per doubling of the size")
    previous = None
    for depth in NESTED_DEPTHS:
        path = cached(cache, "nested-%d.txt" % depth, make_nested, depth)
        size = os.path.getsize(path)
        r = min((bench.run_once([boxlift, path, os.path.join(work, "n.html")], os.path.join(work, "n.log"))
                 for _ in range(max(1, min(pairs, 3)))), key=lambda x: x.cpu)
        text = "depth %4d %9s %8.3fs %7.1f MiB" % (depth, bench.fmt_size(size), r.cpu, r.rss_kb / 1024)
        if previous and previous[0] > 0:
            factor = (r.cpu / previous[0]) ** (1 / math.log2(size / previous[1]))
            text += "  x%.2f per doubling" % factor
            if r.cpu > 0.1 and factor > DOUBLING_GOAL:
                misses.append("nested depth %d: x%.2f per doubling" % (depth, factor))
        if r.code != 0:
            text += "  EXIT %d" % r.code
        print(text, flush=True)
        previous = (r.cpu, size)
    return misses


# One box around one line of text, the line's width in columns, and the
# goal: CPU time per column flat across the sizes (largest over smallest).
BOXED_COLUMNS = (2_000_000, 10_000_000, 20_000_000, 40_000_000)
BOXED_FLAT_GOAL = 1.5


def boxed_text(columns, kind):
    """`columns` columns of text for a boxed line whose bar stands in column
    0: letters, or with `kind` "text" a tab now and then and letters beyond
    ASCII (a tab's spaces counted to the next multiple of 8)."""
    if kind != "text":
        return ("abcdefgh" * (columns // 8 + 1))[:columns]
    pieces = []
    column = 1
    end = columns + 1
    while column < end:
        if end - column >= 16 and column % 8 != 0:
            pieces.append("\t")
            column += 8 - column % 8
        else:
            run = min(end - column, 7)
            pieces.append("Grüße, öl"[:run])
            column += run
    return "".join(pieces)


def make_boxed(path, columns, kind):
    """One line of `columns` columns in a box: box-drawing characters, or with
    `kind` "ascii" an ASCII grid of two cells (a lone ASCII box is no table)."""
    text = boxed_text(columns, kind)
    with open(path, "wb") as out:
        if kind == "ascii":
            half = columns // 2
            rule = "+" + "-" * half + "+" + "-" * (columns - half - 1) + "+\n"
            out.write((rule + "|" + text[:half] + "|" + text[half + 1:] + "|\n" + rule).encode())
        else:
            out.write(("┌" + "─" * columns + "┐\n│" + text + "│\n└" + "─" * columns + "┘\n").encode())


def boxed(boxlift, work, repeat):
    """CPU time per column of each boxed line, and how far apart the sizes
    are; returns the goals missed."""
    misses = []
    print()
    print("one box around one line: CPU time (the least of %d runs), per column, peak RSS" % max(1, repeat))
    for kind, title in (("box", "box-drawn"), ("ascii", "ASCII grid"), ("text", "tabs, ü, ö")):
        per_column = []
        for columns in BOXED_COLUMNS:
            path = os.path.join(work, "boxed-%s-%d.txt" % (kind, columns))
            make_boxed(path, columns, kind)
            runs = [bench.run_once([boxlift, path, os.path.join(work, "boxed.html")], os.path.join(work, "boxed.log"))
                    for _ in range(max(1, repeat))]
            os.remove(path)
            best = min(runs, key=lambda r: r.cpu)
            per_column.append(best.cpu / columns)
            print("%-11s %5.0f M columns %8.3fs %7.1f ns/column %8.1f MiB%s" % (
                title, columns / 1e6, best.cpu, best.cpu / columns * 1e9, max(r.rss_kb for r in runs) / 1024,
                "" if best.code == 0 else "  EXIT %d" % best.code), flush=True)
            if best.code != 0:
                misses.append("boxed %s %d: exit %d" % (kind, columns, best.code))
        spread = max(per_column) / min(per_column) if min(per_column) > 0 else float("inf")
        print("%-11s time per column from %.0f to %.0f ns: x%.2f (goal under %g)" % (
            title, min(per_column) * 1e9, max(per_column) * 1e9, spread, BOXED_FLAT_GOAL), flush=True)
        if spread >= BOXED_FLAT_GOAL:
            misses.append("boxed %s: time per column x%.2f across the sizes" % (kind, spread))
    return misses


def cached(cache, name, make, *args):
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        print("  making %s ..." % name, flush=True)
        make(path, *args)
    return path


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("boxlift", nargs="?", default=os.path.join(root, "build", "converter", "boxlift"))
    ap.add_argument("--cache", default=os.environ.get("BOXLIFT_BENCH_CACHE",
                                                      os.path.expanduser("~/.cache/boxlift-bench")))
    ap.add_argument("--repeat", type=int, default=3,
                    help="runs of each large input (the least CPU time counts, and the least wall time)")
    ap.add_argument("--shapes", action="store_true",
                    help="also tall and wide tables in series that double (needs sqlite3)")
    ap.add_argument("--round3", action="store_true",
                    help="only the dense, hostile and nested shapes and the 400 x 30 tables, in paired runs")
    ap.add_argument("--pairs", type=int, default=5, help="paired runs of each shape with --round3")
    ap.add_argument("--boxed", action="store_true",
                    help="only one box around one line of 2 to 40 million columns, time per column")
    args = ap.parse_args()
    boxlift = os.path.abspath(args.boxlift)
    if not os.access(boxlift, os.X_OK):
        sys.exit("no boxlift at %s (build first)" % boxlift)
    os.makedirs(args.cache, exist_ok=True)
    helptext = subprocess.run([boxlift, "--help"], capture_output=True, stdin=subprocess.DEVNULL).stdout
    records = [b"--rows=auto"] if b"--rows" in helptext else []
    records = [r.decode() for r in records]

    print("boxlift: %s" % boxlift)
    print("inputs:  %s (%s)" % (args.cache, check_generator()))
    print("load:    %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    print("records mode: %s" % ("--rows=auto" if records else "not available in this boxlift (one row per band)"))
    if args.boxed:
        work = tempfile.mkdtemp(prefix="boxlift-scale-")
        misses = boxed(boxlift, work, args.repeat)
        print()
        print("Missed: " + "; ".join(misses) if misses else "All goals met.")
        shutil.rmtree(work, ignore_errors=True)
        return
    if args.round3:
        work = tempfile.mkdtemp(prefix="boxlift-scale-")
        misses = round3(args.cache, boxlift, work, args.pairs, records)
        print()
        print("Missed: " + "; ".join(misses) if misses else "All goals met.")
        shutil.rmtree(work, ignore_errors=True)
        return
    inputs = [
        ("sqlite-500k", cached(args.cache, "sqlite-500k.txt", make_sqlite, 500000), records),
        ("sqlite-1M", cached(args.cache, "sqlite-1M.txt", make_sqlite, 1000000), records),
        ("log-50M", cached(args.cache, "log-50M.txt", make_log, 50, 5000), []),
        ("log-100M", cached(args.cache, "log-100M.txt", make_log, 100, 10000), []),
        ("log-200M", cached(args.cache, "log-200M.txt", make_log, 200, 20000), []),
    ]

    work = tempfile.mkdtemp(prefix="boxlift-scale-")
    rng = random.Random(bench.SEED)
    cp866 = os.path.join(work, "table-400x30.txt")
    bench.doc_table_400x30(cp866, rng)
    utf8 = os.path.join(work, "table-400x30-utf8.txt")
    bench.utf8_redrawn(cp866, utf8)

    def timed(cmd, out, repeat):
        # The run with the least CPU time, the least wall time of all runs
        # beside it, and the largest resident size seen.
        best = None
        wall = float("inf")
        rss = 0
        for _ in range(max(1, repeat)):
            r = bench.run_once(cmd, out)
            wall = min(wall, r.seconds)
            rss = max(rss, r.rss_kb)
            if best is None or r.cpu < best.cpu:
                best = r
            if r.code != 0:
                break
        best.seconds = wall
        best.rss_kb = rss
        return best

    def box(name, path, extra, repeat):
        return timed([boxlift] + extra + [path, os.path.join(work, name + ".html")], os.path.join(work, name + ".log"),
                     repeat)

    def iconv(name, path, source, repeat):
        return timed(["iconv", "-f", source, "-t", "UTF-16" if source == "UTF-8" else "UTF-8", "-o",
                      os.path.join(work, name + ".iconv"), path], os.path.join(work, name + ".iconv.log"), repeat)

    print()
    print("%-18s %9s  %9s %9s %7s  %9s %9s %7s  %10s %10s  %s" % (
        "input", "size", "boxlift", "iconv", "ratio", "cpu", "iconv cpu", "ratio", "boxlift RSS", "iconv RSS",
        "tables/cells"))
    misses = []
    times = {}
    rows = [(n, p, x, "UTF-8", args.repeat) for n, p, x in inputs]
    rows += [("400x30-utf8", utf8, [], "UTF-8", max(15, args.repeat)),
             ("400x30-cp866", cp866, [], "CP866", max(15, args.repeat))]
    for name, path, extra, source, repeat in rows:
        r = box(name, path, extra, repeat)
        i = iconv(name, path, source, repeat)
        ratio = r.seconds / i.seconds if i.seconds > 0 else float("inf")
        # CPU time (user and system) is what a shared machine leaves
        # comparable: the goals are judged by it.
        cpu_ratio = r.cpu / i.cpu if i.cpu > 0 else float("inf")
        times[name] = r.cpu
        found = "%s/%s" % (bench.reported(r.stdout, b"table"), bench.reported(r.stdout, b"cell"))
        status = "" if r.code == 0 else "  EXIT %d" % r.code
        print("%-18s %9s  %8.3fs %8.3fs %6.2fx  %8.3fs %8.3fs %6.2fx  %8.1f MiB %6.1f MiB  %s%s" % (
            name, bench.fmt_size(os.path.getsize(path)), r.seconds, i.seconds, ratio, r.cpu, i.cpu, cpu_ratio,
            r.rss_kb / 1024, i.rss_kb / 1024, found, status), flush=True)
        if r.code != 0:
            misses.append("%s: exit %d" % (name, r.code))
        if name in ("sqlite-1M", "log-100M"):
            if cpu_ratio > RATIO_GOAL:
                misses.append("%s: %.2f x iconv's CPU time (goal %g)" % (name, cpu_ratio, RATIO_GOAL))
        # A log's tables are as small at every size: its peak has the same
        # bound at 50, 100 and 200 MiB.
        if (name == "sqlite-1M" or name.startswith("log-")) and r.rss_kb > RSS_GOAL_KB:
            misses.append("%s: peak RSS %.1f MiB (goal under %d)" % (name, r.rss_kb / 1024, RSS_GOAL_KB // 1024))
    print("load:    %.2f %.2f %.2f after the runs" % os.getloadavg())
    print()
    for small, large in (("sqlite-500k", "sqlite-1M"), ("log-50M", "log-100M"), ("log-100M", "log-200M")):
        factor = times[large] / times[small] if times[small] > 0 else float("inf")
        print("growth %-11s -> %-9s  x%.2f CPU time per doubling (goal under %g)" % (small, large, factor,
                                                                                     DOUBLING_GOAL))
        if factor >= DOUBLING_GOAL:
            misses.append("%s: x%.2f per doubling" % (large, factor))
    if args.shapes:
        if have("sqlite3"):
            worst = shapes(args.cache, boxlift, work, timed, args.repeat)
            print("largest factor per doubling among steps over 0.1 s: x%.2f (goal under %g)" % (worst, DOUBLING_GOAL))
            if worst >= DOUBLING_GOAL:
                misses.append("shapes: x%.2f per doubling" % worst)
        else:
            print("shapes: sqlite3 is not installed")
    print()
    print("Missed: " + "; ".join(misses) if misses else "All goals met.")
    if not os.environ.get("BOXLIFT_BENCH_KEEP"):
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)


if __name__ == "__main__":
    main()
