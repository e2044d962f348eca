#!/usr/bin/env python3
"""Prose bench: how many tables boxlift finds in the text of this machine.

    python3 bench/prose.py [--boxlift PATH] [--man N] [--list]
    python3 bench/prose.py --sample [--boxlift PATH]
    python3 bench/prose.py --make-sample N > bench/prose-sample.txt

Converts every regular text file under /usr/share/doc (a .gz one
decompressed; a file with a NUL byte in its first 64 KiB is no text) and
the first N manual pages of sections 1 to 8 by path order, rendered as text
by man at 80 columns, each with `--to=json`, and prints the files read, the
files with tables, the tables found and the files warned of. Most of this
is prose, READMEs,
change logs and copyright files: a table found there is worth a look.

With --sample it reads bench/prose-sample.txt instead: files of
/usr/share/doc, each labelled by eye with the tables it holds ("tables: N")
or "none", and prints, per file and in all, the tables found that are real
(up to the label's count) and false (beyond it), and the real ones missed.
A file of the sample no longer on the machine is counted apart. It exits 1
when a false table is found.

--make-sample N writes the first N text files of /usr/share/doc by path
order with the tables the given build finds, as labels to be checked by
eye (the committed sample is that list after the check).
"""

import argparse
import gzip
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
DOC = Path("/usr/share/doc")
MAN = Path("/usr/share/man")
SAMPLE = HERE / "prose-sample.txt"
TEXT_PROBE = 64 * 1024
TIMEOUT = 60


def text_of(path):
    """The bytes of a text file (decompressed), or None for anything else."""
    try:
        data = path.read_bytes()
        if path.suffix == ".gz":
            data = gzip.decompress(data)
    except (OSError, EOFError, gzip.BadGzipFile):
        return None
    if b"\0" in data[:TEXT_PROBE]:
        return None
    return data


def doc_files():
    """The regular files under /usr/share/doc, by path order."""
    found = []
    for root, dirs, files in os.walk(DOC):
        dirs.sort()
        for name in files:
            p = Path(root) / name
            if p.is_file() and not p.is_symlink():
                found.append(p)
    return sorted(found, key=str)


def man_pages(count):
    pages = []
    for section in range(1, 9):
        folder = MAN / f"man{section}"
        if folder.is_dir():
            pages += sorted(p for p in folder.iterdir() if p.is_file() and not p.is_symlink())
    return sorted(pages, key=str)[:count]


def rendered(page):
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    try:
        r = subprocess.run(["man", "-l", str(page)], capture_output=True, env=env, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return r.stdout if r.returncode == 0 and r.stdout else None


WARNED = []  # the files whose conversion printed a warning


def tables_in(boxlift, data, workdir):
    """The tables boxlift finds in `data`: a list of row lists; None when it
    fails otherwise than finding no table. A file it warns of is counted in
    WARNED."""
    source = Path(workdir) / "source.txt"
    source.write_bytes(data)
    try:
        r = subprocess.run([boxlift, "-q", "--no-wait", "--to=json", str(source), "-"], capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    if b"Warning: " in r.stderr:
        WARNED.append(1)
    if r.returncode == 8:
        return []
    if r.returncode != 0:
        return None
    try:
        return [t["rows"] for t in json.loads(r.stdout)["tables"]]
    except (ValueError, KeyError):
        return None


def read_sample():
    entries = []
    for line in SAMPLE.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        path, label = line.split("\t")[:2]
        entries.append((DOC / path, 0 if label == "none" else int(label.split(":")[1])))
    return entries


def run_sample(boxlift):
    files = real = false = missed = gone = 0
    wrong = []
    with tempfile.TemporaryDirectory() as work:
        for path, labelled in read_sample():
            data = text_of(path) if path.exists() else None
            if data is None:
                gone += 1
                continue
            found = tables_in(boxlift, data, work)
            files += 1
            n = len(found or [])
            real += min(n, labelled)
            false += max(0, n - labelled)
            missed += max(0, labelled - n)
            if n != labelled or found is None:
                wrong.append(f"  {path.relative_to(DOC)}: labelled {labelled}, found {n}"
                             + (" (failed)" if found is None else ""))
    print(f"sample: {files} files read ({gone} no longer here)")
    print(f"tables found: {real + false}, real {real}, false {false}; real tables missed: {missed}")
    for w in wrong:
        print(w)
    return 1 if false else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--boxlift", default=str(HERE.parent / "build" / "converter" / "boxlift"))
    ap.add_argument("--man", type=int, default=400, help="manual pages to render (default 400)")
    ap.add_argument("--list", action="store_true", help="print each file with tables and their count")
    ap.add_argument("--sample", action="store_true", help="check the labelled sample")
    ap.add_argument("--make-sample", type=int, default=0, metavar="N")
    args = ap.parse_args()
    if args.sample:
        sys.exit(run_sample(args.boxlift))
    with tempfile.TemporaryDirectory() as work:
        if args.make_sample:
            print("# The first %d text files of /usr/share/doc by path order (paths from there), each with the tables it" % args.make_sample)
            print("# holds, read by eye: \"tables: N\" or \"none\". bench/prose.py --sample checks them.")
            made = 0
            for path in doc_files():
                data = text_of(path)
                if data is None:
                    continue
                n = len(tables_in(args.boxlift, data, work) or [])
                print(f"{path.relative_to(DOC)}\t{'none' if n == 0 else f'tables: {n}'}")
                made += 1
                if made == args.make_sample:
                    break
            return
        totals = {}
        for family, sources in (("doc", ((p, lambda p=p: text_of(p)) for p in doc_files())),
                                ("man", ((p, lambda p=p: rendered(p)) for p in man_pages(args.man)))):
            read = with_tables = tables = failed = 0
            WARNED.clear()
            for path, load in sources:
                data = load()
                if data is None:
                    continue
                found = tables_in(args.boxlift, data, work)
                read += 1
                if found is None:
                    failed += 1
                    continue
                if found:
                    with_tables += 1
                    tables += len(found)
                    if args.list:
                        print(f"  {family} {path}: {len(found)}")
            totals[family] = (read, with_tables, tables, failed, len(WARNED))
        for family, (read, with_tables, tables, failed, warned) in totals.items():
            print(f"{family}: {read} files read, {with_tables} with tables, {tables} tables found, "
                  f"{warned} files warned of" + (f", {failed} failed" if failed else ""))


if __name__ == "__main__":
    main()
