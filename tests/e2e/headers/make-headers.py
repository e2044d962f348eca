#!/usr/bin/env python3
"""Writes the fixtures of tables drawn with spaces under a line that is not
their header: a shell or REPL prompt with the command that printed the
table, or a line of prose (rich's tables too, whose edges are lines of
spaces); and of two-line headers that are laid out in the table's columns
and stay header.

    /usr/bin/python3 tests/e2e/headers/make-headers.py

Each <case>.txt is the text as a terminal shows it, each <case>.json the
rows of its tables (the header row first). Needs pip, sqlite3,
python3-tabulate, python3-rich, and psql with a server it reaches as the
postgres user (`su postgres -c psql`); a case whose tool is missing is left
as it is.
"""

import json
import shutil
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
PLANETS = [["Mercury", 2440, 0.33], ["Venus", 6052, 4.87], ["Earth", 6371, 5.97]]


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, check=True).stdout


def tabulate_output(code):
    return run(["/usr/bin/python3", "-c", "from tabulate import tabulate\n" + code])


def rows_of(records):
    return [[str(v) for v in r] for r in records]


def pip_list():
    # The first packages only: the table goes on as long as pip's list.
    listing = run(["pip", "list", "--disable-pip-version-check"]).splitlines()[:6]
    text = "$ pip list\n" + "\n".join(listing) + "\n$ \n"
    rows = [line.split() for line in listing[2:]]
    return text, [[["Package", "Version"]] + rows]


def repl_headerless():
    code = "print(tabulate(%r))" % PLANETS
    out = tabulate_output(code)
    text = ">>> from tabulate import tabulate\n>>> " + code + "\n" + out + ">>> \n"
    return text, [rows_of(PLANETS)]


def output_sentence():
    out = tabulate_output("print(tabulate(%r, headers=['Planet', 'Radius', 'Mass']))" % PLANETS)
    return "Output:\n" + out, [[["Planet", "Radius", "Mass"]] + rows_of(PLANETS)]


def sqlite_prompt():
    script = ("create table p(planet, radius);"
              "insert into p values ('Mercury', 2440), ('Venus', 6052);\n"
              ".mode column\n.headers on\nselect * from p;\n")
    out = run(["sqlite3"], stdin=script)
    text = "sqlite> .mode column\nsqlite> select * from p;\n" + out
    return text, [[["planet", "radius"], ["Mercury", "2440"], ["Venus", "6052"]]]


def psql_prompt():
    query = "select 'Mercury' as planet, 2440 as radius union all select 'Venus', 6052"
    out = run(["su", "postgres", "-c", "psql -X -P border=0 -c \"%s\"" % query])
    text = "user@host:~$ psql -P border=0 -c \"%s\"\n" % query + out
    return text, [[["planet", "radius"], ["Mercury", "2440"], ["Venus", "6052"]]]


def psql_two_line_header(unicode=False):
    query = "select 'Mercury' as \"planet\nname\", 2440 as radius"
    lines = " -P linestyle=unicode" if unicode else ""
    out = run(["su", "postgres", "-c", "psql -X -P border=0" + lines], stdin=query + ";\n")
    return out, [[["planet\nname", "radius"], ["Mercury", "2440"]]]


def tabulate_two_line_header():
    out = tabulate_output("print(tabulate(%r, headers=['Planet\\nname', 'Radius\\nkm', 'Mass\\n10^24 kg']))" % PLANETS)
    return out, [[["Planet\nname", "Radius\nkm", "Mass\n10^24 kg"]] + rows_of(PLANETS)]


def rich_simple_under_prompts():
    code = ("from rich.console import Console\nfrom rich.table import Table\nfrom rich import box\n"
            "c = Console(width=60, color_system=None)\n"
            "t = Table(box=box.SIMPLE)\nt.add_column('planet')\nt.add_column('radius')\n"
            "t.add_row('Mercury', '2440')\nt.add_row('Venus', '6052')\n"
            "print('>>> console.print(table)')\nc.print(t)\n"
            "t = Table(box=box.SIMPLE, title='Earth')\nt.add_column('planet')\nt.add_column('radius')\n"
            "t.add_row('Earth', '6371')\nprint('$ python3 earth.py')\nc.print(t)\n")
    out = run(["/usr/bin/python3", "-c", code])
    return out, [[["planet", "radius"], ["Mercury", "2440"], ["Venus", "6052"]], [["planet", "radius"], ["Earth", "6371"]]]


CASES = {
    "pip-list-under-prompt": (pip_list, "pip"),
    "tabulate-under-repl": (repl_headerless, "python3"),
    "tabulate-under-output": (output_sentence, "python3"),
    "sqlite3-column-under-prompt": (sqlite_prompt, "sqlite3"),
    "psql-border-0-under-prompt": (psql_prompt, "psql"),
    "psql-border-0-two-line-header": (psql_two_line_header, "psql"),
    "psql-border-0-unicode-two-line-header": (lambda: psql_two_line_header(unicode=True), "psql"),
    "tabulate-two-line-header": (tabulate_two_line_header, "python3"),
    "rich-simple-under-prompts": (rich_simple_under_prompts, "python3"),
}


def main():
    for name, (make, tool) in CASES.items():
        if shutil.which(tool) is None:
            print("skipped", name, "(no", tool + ")")
            continue
        text, tables = make()
        (HERE / (name + ".txt")).write_text(text, encoding="utf-8")
        (HERE / (name + ".json")).write_text(json.dumps(tables, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
        print("wrote", name)


if __name__ == "__main__":
    main()
