#!/usr/bin/env python3
"""Writes the record fixtures drawn for one behaviour each, beside the ones
bench/records.py --fixtures draws from random records.

    /usr/bin/python3 tests/e2e/records/make-cases.py

rich-cases: a rich table of random records whose last record has an empty
first value and a value of three lines in its middle column; the line under
the record above it holds text only in that column and in the narrower last
one. A column narrower than the widest was not narrowed to fit, so it
wrapped nothing, and the record above ends there.
sqlite3-cases: sqlite3 -box with a record whose values are all empty, drawn
as a blank line amid the others.

Needs python3-rich and sqlite3.
"""

import json
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent

RICH_ROWS = [["1", "guest delta Анна", "🚀"], ["2", "価格 delta", "gamma price"], ["table", "beta", ""],
             ["4", "data 7 user товар 表格 open", "1999 total"], ["amount admin 数据", "min\ntotal price", "東京 価格 report"],
             ["итого 🙂", "3.14 товар open", "guest 北京 🌍"], ["", "🚀 guest\nnorth south\n42", "delta"]]
RICH = r"""
import json, sys
from rich import box
from rich.console import Console
from rich.table import Table
console = Console(width=100, color_system=None, legacy_windows=False, highlight=False)
table = Table(box=box.ROUNDED, title="Report of the month", show_header=False, padding=(0, 1))
for justify in ("center", "left", "left"):
    table.add_column(justify=justify, overflow="fold")
for row in json.load(sys.stdin):
    table.add_row(*row)
console.print(table)
"""

SQLITE = """.mode box
select 1 as id, 'Anna' as name, '12' as qty union all select '', '', '' union all select 3, 'Борис', '7';
"""
SQLITE_ROWS = [["id", "name", "qty"], ["1", "Anna", "12"], ["", "", ""], ["3", "Борис", "7"]]


def write(stem, text, tables):
    (HERE / (stem + ".txt")).write_text(text, encoding="utf-8")
    (HERE / (stem + ".json")).write_text(json.dumps(tables, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def main():
    drawn = subprocess.run(["/usr/bin/python3", "-c", RICH], input=json.dumps(RICH_ROWS), capture_output=True, text=True,
                           check=True).stdout
    write("rich-cases", drawn, [RICH_ROWS])
    drawn = subprocess.run(["sqlite3", ":memory:"], input=SQLITE, capture_output=True, text=True, check=True).stdout
    write("sqlite3-cases", drawn, [SQLITE_ROWS])


if __name__ == "__main__":
    main()
