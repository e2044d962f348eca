#!/usr/bin/env python3
"""Writes spaced-psql-border-0-title: psql's border 0 tables (aligned and
wrapped, unicode and ASCII lines) under a title that psql centres over the
table, where it happens to start right where a column's text starts: the
title stands above the table, not in its header.

    /usr/bin/python3 tests/e2e/records/make-titles.py

Needs psql and a server reachable as for bench/records.py.
"""

import json
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent.parent / "bench"))
import records  # noqa: E402  bench/records.py: how it reaches psql

TABLES = [
    ("aligned", "unicode", [["город0", "value1"], ["1", "🌍 user 北京"], ["итого", "東京 🙂 🚀"]]),
    ("aligned", "ascii", [["id", "name"], ["1", "Anna Ivanova"], ["2", "Boris"]]),
    ("wrapped", "unicode", [["note0", "数据1"], ["alpha", "kernel"], ["beta", "gamma delta"]]),
]


def main():
    script = ["\\pset border 0", "\\pset footer on", "\\pset title 'Отчёт'"]
    for fmt, style, rows in TABLES:
        script += ["\\pset format " + fmt, "\\pset linestyle " + style, "\\pset columns 60"]
        values = ", ".join("(" + ", ".join("$v$" + v + "$v$" for v in row) + ")" for row in rows[1:])
        script.append("select * from (values %s) as t(%s);" % (values, ", ".join('"%s"' % n for n in rows[0])))
    text = subprocess.run(records.psql_command(), input="\n".join(script) + "\n", capture_output=True, text=True,
                          check=True).stdout
    (HERE / "spaced-psql-border-0-title.txt").write_text(text, encoding="utf-8")
    (HERE / "spaced-psql-border-0-title.json").write_text(
        json.dumps([rows for _, _, rows in TABLES], ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
