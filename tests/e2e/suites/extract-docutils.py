#!/usr/bin/env python3
"""Extracts the table cases of docutils' own tests into fixtures.

    /usr/bin/python3 tests/e2e/suites/extract-docutils.py DOCUTILS_TEST_DIR

DOCUTILS_TEST_DIR is the test folder of docutils' sources (apt-get source
python-docutils), holding test_parsers/test_rst/test_tables.py and
test_SimpleTableParser.py. Each input of their grid and simple table cases
is written to docutils-<file>-<key>-<n>.txt, and what docutils itself reads
from it goes to expected.json: per table its rows (a covered place None, a
cell its words joined by single spaces) and its joined cells. Cases that
docutils refuses (malformed tables), that include other files, or whose
cells hold tables are left out: they show no table to read; so are tables
without any text, which have nothing to lose.
"""

import json
import sys
import types
from pathlib import Path

from docutils import nodes
from docutils.core import publish_doctree

HERE = Path(__file__).resolve().parent
FILES = ("test_tables.py", "test_SimpleTableParser.py")


def cases(path):
    """The totest dictionary of one docutils test module, run with stand-ins
    for the support modules it imports."""
    support = types.ModuleType("test_parsers")
    support.DocutilsTestSupport = types.SimpleNamespace()
    sys.modules["test_parsers"] = support
    sys.modules["__init__"] = types.ModuleType("__init__")
    scope = {"__name__": "extracted", "__file__": str(path)}
    exec(compile(path.read_text(encoding="utf-8"), str(path), "exec"), scope)
    return scope["totest"]


def table_rows(table):
    """A docutils table as a grid of cell texts (None where a joined cell
    covers the place) and its joined cells."""
    group = table.next_node(nodes.tgroup)
    width = int(group["cols"])
    rows = []
    joined = []
    covered = set()
    for r, row in enumerate(group.findall(nodes.row)):
        out = []
        c = 0
        for entry in row.children:
            while (r, c) in covered:
                out.append(None)
                c += 1
            more_cols = int(entry.get("morecols", 0))
            more_rows = int(entry.get("morerows", 0))
            out.append(" ".join(entry.astext().split()))
            if more_cols or more_rows:
                joined.append({"row": r, "column": c, "rows": more_rows + 1, "columns": more_cols + 1})
            for dr in range(more_rows + 1):
                for dc in range(more_cols + 1):
                    if dr or dc:
                        covered.add((r + dr, c + dc))
            c += 1
        while c < width:
            out.append(None if (r, c) in covered else "")
            c += 1
        rows.append(out)
    return {"rows": rows, "joined": joined}


def main():
    root = Path(sys.argv[1]) / "test_parsers" / "test_rst"
    expected = {}
    for old in HERE.glob("docutils-*.txt"):
        old.unlink()
    for file in FILES:
        for key, items in cases(root / file).items():
            if key not in ("grid_tables", "simple_tables"):
                continue
            for n, item in enumerate(items, 1):
                source = item[0]
                if "include::" in source:
                    continue
                tree = publish_doctree(source, settings_overrides={"report_level": 5, "halt_level": 5})
                if any(m["level"] >= 3 for m in tree.findall(nodes.system_message)):
                    continue
                tables = [t for t in tree.findall(nodes.table)]
                if not tables or any(t.next_node(nodes.table, include_self=False) for t in tables):
                    continue
                # A table without text (two rules and nothing between) has
                # nothing to lose.
                if not any(t.astext().strip() for t in tables):
                    continue
                name = f"docutils-{Path(file).stem}-{key}-{n}.txt"
                (HERE / name).write_text(source, encoding="utf-8")
                expected[name] = [table_rows(t) for t in tables]
    (HERE / "expected.json").write_text(json.dumps(expected, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
