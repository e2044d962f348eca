#!/usr/bin/env python3
"""Writes the record fixtures of tables drawn with spaces (no bar, columns
shown by the gaps of a rule), as the tools print them, beside the others.

    /usr/bin/python3 tests/e2e/records/make-spaced.py [--per-family K] [--seed S]

One <family>.txt and <family>.json per family of bench/records.py's
spaced_families(): psql border 0 (aligned; and wrapped, with its marks),
tabulate simple and rst, rich SIMPLE, SIMPLE_HEAD, SIMPLE_HEAVY and
HORIZONTALS (titles, captions, wrapped values), pandoc's simple and
multiline tables (with and without a header), and RST simple tables with
column spans in the header, whose expected rows are docutils' own reading.

Needs psql (a server reachable as for bench/records.py), python3-rich,
python3-tabulate, python3-docutils and pandoc.
"""

import argparse
import json
import random
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
BENCH = HERE.parent.parent.parent / "bench"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--per-family", type=int, default=4)
    ap.add_argument("--seed", type=int, default=28)
    ap.add_argument("--only", default="", help="write only the families whose name starts with this")
    args = ap.parse_args()
    sys.path.insert(0, str(BENCH))
    import records  # bench/records.py: its tools and families
    rng = random.Random(args.seed)
    for name, make in records.spaced_families(records.psql_available()):
        text, expected = make(rng, args.per_family)
        if not name.startswith(args.only):
            continue
        stem = "spaced-" + re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")
        (HERE / (stem + ".txt")).write_text(text, encoding="utf-8")
        (HERE / (stem + ".json")).write_text(json.dumps(expected, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
        print("wrote", stem, len(expected), "tables")


if __name__ == "__main__":
    main()
