#!/usr/bin/env python3
"""Writes psql-listings.txt and .json: psql's own listings (\\d of a table
with defaults and a collation, \\dt, \\l, and a list of relations whose
values are as wide as their columns), each drawn in the default style
(border 1, ASCII), in the unicode linestyle and with border 2, beside the
rows psql itself gives in unaligned mode. Most of their values are empty,
and the first columns are short: the drawings that merged records before.

    /usr/bin/python3 tests/e2e/records/make-psql-listings.py

Needs a PostgreSQL server the current user can reach (as root: the user
postgres). The test that reads the fixtures needs neither.
"""

import json
import os
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent

SETUP = """
set client_min_messages = warning;
drop schema if exists shop cascade;
create schema shop;
create table shop.customers (
  id serial primary key,
  name text not null,
  email varchar(120) collate "C",
  city text default 'Zürich',
  score numeric(6,2),
  created date default current_date
);
create table shop.alpha (a int);
create table shop.gamma (a int);
create table shop.delta (a int);
create view shop.sigma as select 1 as one;
"""

COMMANDS = ["\\d shop.customers", "\\dt shop.*", "\\l", "\\dtv shop.*"]
STYLES = [[], ["\\pset linestyle unicode"], ["\\pset border 2"], ["\\pset border 2", "\\pset linestyle unicode"]]


def psql(script, *options):
    command = ["psql", "-X", "-q", *options]
    if os.geteuid() == 0:
        command = ["su", "postgres", "-c", " ".join("'" + o + "'" if "\x1f" in o or "\x1e" in o else o
                                                    for o in command)]
    return subprocess.run(command, input=script, capture_output=True, text=True, check=True).stdout


def records(command):
    """The header and rows psql gives for `command` in unaligned mode."""
    out = psql(command + "\n", "-A", "-F", "\x1f", "-R", "\x1e", "-P", "footer=off", "-P", "title=")
    lines = out.rstrip("\n").split("\x1e")
    rows = [line.split("\x1f") for line in lines if "\x1f" in line]
    # The first record holds the title line before the header names.
    rows[0][0] = rows[0][0].split("\n")[-1]
    return rows


def main():
    psql(SETUP)
    drawn, expected = [], []
    for style in STYLES:
        for command in COMMANDS:
            drawn.append(psql("\n".join(style + [command]) + "\n"))
            expected.append(records(command))
    text = "\n".join(drawn)
    (HERE / "psql-listings.txt").write_text(text, encoding="utf-8")
    (HERE / "psql-listings.json").write_text(json.dumps(expected, ensure_ascii=False, indent=1) + "\n",
                                             encoding="utf-8")
    psql("drop schema shop cascade;\n")


if __name__ == "__main__":
    main()
