#!/usr/bin/env python3
"""Same bytes: two boxlift binaries on every document, settings file and
option set, compared byte for byte.

Runs each conversion with binary A and then binary B from the same folder,
with the same arguments and file names, and compares their exit codes,
standard output, standard error and the file written. Prints each
difference (up to --show of them) and, last, the number of conversions
and of differences; exits with 1 when any differ.

    python3 bench/same_bytes.py BIN_A BIN_B [--corpus DIR] [--large] [--jobs N]

Documents: every .txt, .md and .rst under tests/e2e, the corpus folder
(by default ../shared/corpus beside the repository, left out when it is
not there) and generated bench documents (the 400 x 30 table in CP866,
UTF-8 and as an ASCII grid, a grid, many tables, sqlite3 -box records,
a dense log, a long rule of + and -, a grid of tiny cells, an unpadded
pipe table, nested boxes); --large makes the bench documents at the
sizes scale.py times, converted with fewer option sets.

Settings: none (the one chosen by the source), converter/default.ini,
converter/utf-8.ini and every .ini under tests/. Option sets: every
output format with every rows mode and every kind of borders, the
encodings, --page, the CSV options, --controls, --table, --no-limits,
--quiet, and each fixture's own .args.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import itertools
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import bench  # noqa: E402
import scale  # noqa: E402

TIMEOUT = 600
FORMATS = ("html", "md", "csv", "json")
ROWS = (None, "auto", "drawn", "lines")
BORDERS = (None, "box", "ascii", "spaces", "all")
EXTRAS = (
    ["--from=cp866"], ["--from=cp437"], ["--from=utf-8"], ["--from=auto", "--rows=drawn"],
    ["--page"], ["--page", "--rows=lines"], ["--to=csv", "--spans=repeat"],
    ["--to=csv", "--bom", "--csv-formulas=quote"], ["--controls=drop"], ["--controls=keep"],
    ["--controls=show", "--from=cp866"], ["--table=1"], ["--table=2", "--to=json"], ["--table=99"],
    ["--no-limits"], ["--no-limits", "--from=cp866", "--to=md"], ["-q"], ["-q", "--borders=ascii"],
)
EXTENSION = {"html": ".html", "md": ".md", "csv": ".csv", "json": ".json"}


def option_sets(full):
    """Argument lists before the file names. `full` gives the whole
    product of formats, rows modes and borders; else a cut of it."""
    sets = []
    for fmt, rows, borders in itertools.product(FORMATS, ROWS, BORDERS):
        if not full and not (fmt == "html" or (rows is None and borders is None)):
            continue
        opts = ["--to=" + fmt]
        if rows:
            opts.append("--rows=" + rows)
        if borders:
            opts.append("--borders=" + borders)
        sets.append(opts)
    sets += [list(e) for e in EXTRAS] if full else [["--page"], ["-q"]]
    return sets


def settings_files():
    files = [os.path.join(ROOT, "converter", "default.ini"), os.path.join(ROOT, "converter", "utf-8.ini")]
    files += sorted(glob.glob(os.path.join(ROOT, "tests", "**", "*.ini"), recursive=True))
    unique, seen = [], set()
    for f in files:
        with open(f, "rb") as h:
            digest = hashlib.sha1(h.read()).hexdigest()
        if digest not in seen:
            seen.add(digest)
            unique.append(f)
    return unique


def fixture_documents():
    docs = []
    for ext in ("txt", "md", "rst"):
        docs += glob.glob(os.path.join(ROOT, "tests", "e2e", "**", "*." + ext), recursive=True)
    return sorted(d for d in docs if not os.path.basename(d).startswith("README"))


def fixture_args(doc):
    """The .args files beside a fixture: the option sets its tests use."""
    sets = []
    for a in sorted(glob.glob(os.path.join(os.path.dirname(doc), "*.args"))):
        with open(a) as f:
            sets.append(f.read().split())
    return sets


def bench_documents(folder, large):
    """Generated documents; small cuts of the scale.py shapes unless `large`."""
    rng = random.Random(bench.SEED)
    docs = []

    def path(name):
        p = os.path.join(folder, name)
        docs.append(p)
        return p

    cp866 = path("table-400x30.txt")
    bench.doc_table_400x30(cp866, rng)
    bench.utf8_redrawn(cp866, path("table-400x30-utf8.txt"))
    bench.ascii_redrawn(cp866, path("table-400x30-ascii.txt"))
    bench.doc_grid(path("grid-40x40.txt"), rng, 40, 40)
    bench.doc_tables(path("tables-60.txt"), rng, 60)
    bench.doc_staircase(path("staircase-60.txt"), rng, 60)
    with open(path("sqlite-box.txt"), "wb") as out:
        scale.sqlite_box(1000000 if large else 3000, out)
    scale.make_dense_log(path("dense-log.txt"), 10000 if large else 300)
    scale.make_long_rule(path("long-rule.txt"), 10_000_000 if large else 200_000)
    scale.make_tiny_grid(path("tiny-grid.txt"), 1600 if large else 120)
    scale.make_unpadded_pipes(path("unpadded-pipes.txt"), 1_200_000 if large else 5000)
    scale.make_nested(path("nested.txt"), 240 if large else 40)
    return docs


def run(binary, args, cwd, out_name):
    """Exit code, stdout, stderr and the written file of one conversion."""
    out_path = os.path.join(cwd, out_name)
    if os.path.exists(out_path):
        os.remove(out_path)
    env = dict(os.environ, BOXLIFT_NO_WAIT="1")
    try:
        p = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                           start_new_session=True, timeout=TIMEOUT, env=env)
        code, stdout, stderr = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        code, stdout, stderr = "timeout", b"", b""
    written = None
    if os.path.exists(out_path):
        with open(out_path, "rb") as f:
            written = f.read()
        os.remove(out_path)
    return code, stdout, stderr, written


def compare(job):
    bin_a, bin_b, args, out_name = job
    cwd = tempfile.mkdtemp(prefix="same-bytes-")
    try:
        a = run(bin_a, args, cwd, out_name)
        b = run(bin_b, args, cwd, out_name)
    finally:
        shutil.rmtree(cwd, ignore_errors=True)
    if a == b:
        return None
    parts = [n for n, x, y in zip(("exit code", "stdout", "stderr", "output file"), a, b) if x != y]
    return "%s: %s differ (exit %s / %s)" % (" ".join(args), ", ".join(parts), a[0], b[0])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("bin_a")
    ap.add_argument("bin_b")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(ROOT), "shared", "corpus"))
    ap.add_argument("--large", action="store_true", help="the bench shapes at full size, fewer option sets")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--show", type=int, default=20, help="differences printed")
    args = ap.parse_args()
    bins = [os.path.abspath(b) for b in (args.bin_a, args.bin_b)]
    # A run without a settings file named reads the one beside the program:
    # a binary copied away from its build folder fails every such run with
    # "can't open ini-file" and would hide them all from the comparison.
    beside = [sorted(n for n in ("default.ini", "utf-8.ini") if os.path.isfile(os.path.join(os.path.dirname(b), n)))
              for b in bins]
    if beside[0] != beside[1]:
        sys.exit("same_bytes.py: the binaries have different settings files beside them (%s: %s; %s: %s)" % (
            bins[0], ", ".join(beside[0]) or "none", bins[1], ", ".join(beside[1]) or "none"))

    work = tempfile.mkdtemp(prefix="same-bytes-docs-")
    try:
        docs = [(d, True) for d in fixture_documents()]
        if os.path.isdir(args.corpus):
            docs += [(d, True) for d in sorted(glob.glob(os.path.join(args.corpus, "*"))) if os.path.isfile(d)]
        docs += [(d, not args.large) for d in bench_documents(work, args.large)]
        settings = settings_files()
        jobs = []
        for doc, full in docs:
            sets = option_sets(full) + fixture_args(doc)
            for opts in sets:
                fmt = next((o[5:] for o in opts if o.startswith("--to=")), "html")
                jobs.append(opts + [doc, "out" + EXTENSION[fmt]])
            jobs.append([doc, "-"])  # standard output: messages go to stderr
            for ini in settings if full else settings[:2]:
                jobs.append([ini, doc, "out.html"])
                jobs.append(["--to=json", ini, doc, "out.json"])
        print("%d documents, %d settings files, %d conversions per binary" % (len(docs), len(settings), len(jobs)),
              flush=True)
        differences = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for result in pool.map(compare, [(bins[0], bins[1], j, j[-1]) for j in jobs]):
                if result:
                    differences += 1
                    if differences <= args.show:
                        print("DIFF " + result, flush=True)
        print("%d conversions, %d differences" % (len(jobs), differences))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
