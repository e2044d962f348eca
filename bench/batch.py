#!/usr/bin/env python3
"""The batch beside xargs: documents per second converting a tree of small
documents with boxlift.batch on a local Dask cluster of 1 and 2 workers, and
with `xargs -P1` / `-P2` running the boxlift program once per document.

    /usr/bin/python3 bench/batch.py [--boxlift PATH] [--library PATH] [--count N] [--keep DIR]

The documents (10 000 by default, fixed seed) are DOS documents in CP866
with CR LF line ends and box drawing, and UTF-8 tool tables (sqlite3 -box,
psql, rich's rounded boxes, ASCII grids), mixed, a few hundred bytes each,
in 100 folders. Each run writes HTML into a fresh folder; the batch's runs
are checked to record every document in the manifest, and their outputs to
be the program's bytes. Every figure is wall time of the whole run, the
cluster's start and stop included. The per-document overhead is the time a
worker spends on a document beyond its conversion in the library: workers
times wall time, less the conversions' own seconds from the manifest, over
the documents; printed with the cluster's start and without it (the batch's
summary gives the start). Nothing is asserted on time; the closing note
gives the figures and the ratio the goal reads (batch with 2 workers at
least 0.8 times the documents per second of xargs -P2).

--boxlift defaults to build/converter/boxlift, --library to the
libboxlift.so beside it; the package is imported from python/.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORDS = ["alpha", "beta", "gamma", "Zürich", "Москва", "price", "total", "id", "name", "city", "Ωmega", "x"]
RUSSIAN = ["Наименование", "Кол-во", "Цена", "Итого", "Склад", "Сумма"]


def sqlite_box(rng, rows, cols):
    head = [rng.choice(WORDS) for _ in range(cols)]
    body = [[str(rng.randint(0, 9999)) if c % 2 else rng.choice(WORDS) for c in range(cols)] for _ in range(rows)]
    widths = [max(len(r[c]) for r in [head] + body) for c in range(cols)]
    line = lambda l, m, r: l + m.join("─" * (w + 2) for w in widths) + r  # noqa: E731
    cells = lambda row: "│" + "│".join(f" {t:<{w}} " for t, w in zip(row, widths)) + "│"  # noqa: E731
    return "\n".join([line("┌", "┬", "┐"), cells(head), line("├", "┼", "┤"), *map(cells, body),
                      line("└", "┴", "┘")]) + "\n"


def rounded(rng, rows, cols):
    return sqlite_box(rng, rows, cols).translate(str.maketrans("┌┐└┘", "╭╮╰╯"))


def ascii_grid(rng, rows, cols):
    head = [rng.choice(WORDS[:9]) for _ in range(cols)]
    body = [[str(rng.randint(0, 999)) for _ in range(cols)] for _ in range(rows)]
    widths = [max(len(r[c]) for r in [head] + body) for c in range(cols)]
    rule = "+" + "+".join("-" * (w + 2) for w in widths) + "+"
    cells = lambda row: "|" + "|".join(f" {t:<{w}} " for t, w in zip(row, widths)) + "|"  # noqa: E731
    return "\n".join([rule, cells(head), rule.replace("-", "="), *(cells(r) + "\n" + rule for r in body)]) + "\n"


def psql(rng, rows, cols):
    head = [rng.choice(WORDS[:9]) for _ in range(cols)]
    body = [[str(rng.randint(0, 999)) for _ in range(cols)] for _ in range(rows)]
    widths = [max(len(r[c]) for r in [head] + body) for c in range(cols)]
    cells = lambda row: "|".join(f" {t:<{w}} " for t, w in zip(row, widths))  # noqa: E731
    return "\n".join([cells(head), "+".join("-" * (w + 2) for w in widths), *map(cells, body),
                      f"({rows} rows)"]) + "\n"


def dos(rng, rows, cols):
    """A CP866 document: a caption line and a double-framed table."""
    head = [rng.choice(RUSSIAN) for _ in range(cols)]
    body = [[str(rng.randint(0, 99999)) for _ in range(cols)] for _ in range(rows)]
    widths = [max(len(r[c]) for r in [head] + body) for c in range(cols)]
    line = lambda l, m, r, f: l + m.join(f * (w + 2) for w in widths) + r  # noqa: E731
    cells = lambda row: "║" + "│".join(f" {t:<{w}} " for t, w in zip(row, widths)) + "║"  # noqa: E731
    text = "\n".join(["Ведомость № " + str(rng.randint(1, 999)), line("╔", "╤", "╗", "═"), cells(head),
                      line("╟", "┼", "╢", "─"), *map(cells, body), line("╚", "╧", "╝", "═")]) + "\n"
    return text.replace("\n", "\r\n").encode("cp866")


KINDS = [("dos", dos), ("sqlite", sqlite_box), ("rounded", rounded), ("ascii", ascii_grid), ("psql", psql)]


def make_documents(folder: Path, count: int) -> list:
    rng = random.Random(44)
    names = []
    for n in range(count):
        kind, draw = KINDS[n % len(KINDS)]
        drawn = draw(rng, rng.randint(2, 6), rng.randint(2, 4))
        data = drawn if isinstance(drawn, bytes) else drawn.encode()
        name = f"d{n % 100:02d}/{kind}-{n:05d}.txt"
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
        names.append(name)
    return names


def run_xargs(boxlift: str, source: Path, out: Path, names: list, jobs: int) -> float:
    for name in names:
        (out / name).parent.mkdir(parents=True, exist_ok=True)
    pairs = "".join(f"{source / n}\0{out / Path(n).with_suffix('.html')}\0" for n in names).encode()
    started = time.perf_counter()
    done = subprocess.run(["xargs", "-0", "-n2", f"-P{jobs}", boxlift, "-q"], input=pairs,
                          env={**os.environ, "BOXLIFT_NO_WAIT": "1"}, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - started
    if done.returncode != 0:
        print(f"xargs -P{jobs} ended with {done.returncode}: {done.stderr[-500:]!r}", file=sys.stderr)
    return seconds


def run_batch(source: Path, out: Path, workers: int, env: dict) -> tuple[float, list, str]:
    started = time.perf_counter()
    done = subprocess.run([sys.executable, "-m", "boxlift.batch", "--workers", str(workers), "--log-every",
                           "1000000", str(source), str(out)], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    seconds = time.perf_counter() - started
    manifest = [json.loads(line) for line in (out / "boxlift-manifest.jsonl").read_text().splitlines()]
    return seconds, manifest, done.stderr.strip().splitlines()[-1] if done.stderr.strip() else ""


def same_outputs(a: Path, b: Path, names: list) -> int:
    """How many documents' outputs differ between two runs."""
    differ = 0
    for name in names:
        output = Path(name).with_suffix(".html")
        if (a / output).read_bytes() != (b / output).read_bytes():
            differ += 1
    return differ


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--boxlift", default=str(ROOT / "build" / "converter" / "boxlift"))
    parser.add_argument("--library")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--keep", metavar="DIR", help="make the documents and outputs here, and keep them")
    arguments = parser.parse_args()
    library = arguments.library or str(Path(arguments.boxlift).resolve().parent / "libboxlift.so.1")
    env = {**os.environ, "BOXLIFT_LIBRARY": library,
           "PYTHONPATH": os.pathsep.join([str(ROOT / "python"), os.environ.get("PYTHONPATH", "")])}

    work = Path(arguments.keep) if arguments.keep else Path(tempfile.mkdtemp(prefix="boxlift-batch-"))
    try:
        source = work / "src"
        shutil.rmtree(source, ignore_errors=True)
        names = make_documents(source, arguments.count)
        size = sum((source / n).stat().st_size for n in names)
        print(f"{len(names)} documents, {size} bytes, {len(KINDS)} kinds mixed (CP866 and UTF-8)")
        rates, overheads, steady = {}, {}, {}
        for label, jobs in (("xargs -P1", 1), ("batch 1 worker", 1), ("xargs -P2", 2), ("batch 2 workers", 2)):
            out = work / label.replace(" ", "-")
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            if label.startswith("xargs"):
                seconds = run_xargs(arguments.boxlift, source, out, names, jobs)
                note = ""
            else:
                seconds, manifest, summary = run_batch(source, out, jobs, env)
                recorded = {r["document"] for r in manifest}
                converted = sum(r["outcome"] == "converted" for r in manifest)
                differ = same_outputs(work / f"xargs--P{jobs}", out, names)
                converting = sum(r["seconds"] for r in manifest)
                overheads[label] = (seconds * jobs - converting) / len(names)
                found = re.search(r"([0-9.]+) s of them starting the cluster", summary)
                starting = float(found.group(1)) if found else 0.0
                steady[label] = ((seconds - starting) * jobs - converting) / len(names)
                note = (f"; manifest: {len(manifest)} records, {len(recorded)} documents, {converted} converted; "
                        f"{differ} outputs differ from the program's; conversions {converting:.2f} s; "
                        f"overhead {overheads[label] * 1000:.2f} ms per document, {steady[label] * 1000:.2f} ms "
                        f"once the cluster is up ({starting:.1f} s to start it; {summary.split(';')[0]})")
                if len(recorded) != len(names) or converted != len(names) or differ:
                    print("the batch did not convert every document as the program does", file=sys.stderr)
            rates[label] = len(names) / seconds
            print(f"{label:16} {seconds:7.2f} s  {rates[label]:7.0f} documents/s{note}", flush=True)
        ratio1 = rates["batch 1 worker"] / rates["xargs -P1"]
        ratio2 = rates["batch 2 workers"] / rates["xargs -P2"]
        print(f"Throughput: batch with 1 worker {ratio1:.2f} x xargs -P1, with 2 workers {ratio2:.2f} x xargs -P2 "
              f"(goal at least 0.8 with 2: {'met' if ratio2 >= 0.8 else 'missed'}); the program's time per "
              f"document under xargs -P1 {1000 / rates['xargs -P1']:.2f} ms, the batch's overhead per document "
              f"{overheads['batch 1 worker'] * 1000:.2f} ms with 1 worker, "
              f"{overheads['batch 2 workers'] * 1000:.2f} ms with 2 (the cluster's start included; "
              f"{steady['batch 1 worker'] * 1000:.2f} and {steady['batch 2 workers'] * 1000:.2f} ms without it).")
    finally:
        if not arguments.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
