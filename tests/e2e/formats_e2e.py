#!/usr/bin/env python3
"""Relations between the output formats of the built boxlift.

For every fixture source with each of its settings files, and for every
document of the corpus with the default and the UTF-8 settings, the program
writes HTML, a whole page, JSON, CSV and Markdown, and each is read back by
an independent reader:

- the JSON grid (texts, joined cells, header rows and columns) equals the
  grid of the HTML tables as an HTML parser sees them;
- the CSV, read by Python's csv module, gives the same grid, the positions a
  joined cell covers empty, or holding its text with --spans=repeat;
- the Markdown, read back by pandoc (-f gfm), gives the same texts and
  captions (whitespace compared as a browser shows it);
- the page holds the HTML tables byte for byte and parses as HTML5 without
  an error (html5lib, strict), and a headless Chromium, reading it with the
  charset it names, builds the same tables from it (on the fixtures, and on
  the corpus with the default settings);
- --table=N gives table N of the whole run.

    formats_e2e.py --boxlift PATH [--corpus DIR]

A reader that is not installed (pandoc, html5lib, Chromium) leaves its relation out
with a note; the test fails only on a relation that does not hold.
"""

import argparse
import concurrent.futures
import csv
import html
import html.parser
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = Path(__file__).resolve().parent / "fixtures"
SETTINGS = [ROOT / "converter" / "default.ini", ROOT / "converter" / "utf-8.ini"]
BOXLIFT = ""
CORPUS = ""
SKIPPED = 77

CODECS = {"utf-8": "utf-8", "windows-1251": "cp1251", "koi8-r": "koi8_r", "ibm866": "cp866", "ibm437": "cp437"}
# The IBM PC's glyphs for the control bytes, as a page shows them.
CONTROL_GLYPHS = dict(zip(range(32), "\ufffd☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"))
CONTROL_GLYPHS[0x7F] = "⌂"
del CONTROL_GLYPHS[0x0A], CONTROL_GLYPHS[0x0D]  # the markup's line ends
RUSSIAN = set("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюяЁё")


def run(args, cwd, env=None):
    p = subprocess.run([BOXLIFT] + [str(a) for a in args], cwd=cwd, stdin=subprocess.DEVNULL, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60, start_new_session=True)
    return p.returncode, p.stdout


# ------------------------------------------------------------ HTML grids

class Tables(html.parser.HTMLParser):
    """Tables of an HTML text: per table its caption and rows of elements
    (header flag, colspan, rowspan, text with <br> as a line break)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.cell = None
        self.caption = None
        self.paragraph = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.tables.append({"caption": None, "rows": [], "before": self.paragraph})
        elif tag == "caption":
            self.caption = []
        elif tag == "tr":
            self.tables[-1]["rows"].append([])
        elif tag in ("td", "th"):
            self.cell = [tag == "th", int(a.get("colspan", 1)), int(a.get("rowspan", 1)), []]
            self.tables[-1]["rows"][-1].append(self.cell)
        elif tag == "br" and self.cell is not None:
            self.cell[3].append("\n")
        elif tag == "p":
            self.paragraph = []

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.cell[3] = "".join(self.cell[3]).replace("\r\n", "\n")
            self.cell = None
        elif tag == "caption":
            self.tables[-1]["caption"] = "".join(self.caption)
            self.caption = None
        elif tag == "p" and self.paragraph is not None:
            self.paragraph = "".join(self.paragraph)

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[3].append(data)
        elif self.caption is not None:
            self.caption.append(data)
        elif isinstance(self.paragraph, list):
            self.paragraph.append(data)


def html_tables(text):
    parser = Tables()
    parser.feed(text)
    parser.close()
    return parser.tables


def grid(rows):
    """The grid of a table's rows: text at each element's top-left
    position, None where it covers; with the header flags and the joined
    elements, by the layout rules of HTML tables."""
    taken = {}
    texts, heads, joined = {}, {}, []
    for r, row in enumerate(rows):
        c = 0
        for header, colspan, rowspan, text in row:
            while (r, c) in taken:
                c += 1
            for y in range(r, r + rowspan):
                for x in range(c, c + colspan):
                    taken[(y, x)] = True
            texts[(r, c)] = text
            heads[(r, c)] = header
            if colspan > 1 or rowspan > 1:
                joined.append({"row": r, "column": c, "rows": rowspan, "columns": colspan})
            c += colspan
    height = len(rows)
    width = 1 + max((x for _, x in taken), default=-1)
    matrix = [[texts.get((y, x)) for x in range(width)] for y in range(height)]
    return matrix, heads, joined


def shown(text):
    """A text as a browser shows it: whitespace runs as one space, lines
    trimmed, no empty lines at either end."""
    lines = [" ".join(line.split()) for line in (text or "").split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


def is_utf8_drawing(data):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return any("\u2500" <= ch <= "\u257f" for ch in text)


def byte_recoded(text, codec):
    """What HTML readers see of a CP866 source written with Recode 1 or 2:
    the Russian letters recoded, every other byte kept as it was."""
    out = []
    for ch in text:
        if ch < "\x80" or ch in RUSSIAN:
            out.append(ch)
            continue
        try:
            out.append(ch.encode("cp866").decode(codec, errors="replace"))
        except UnicodeEncodeError:
            out.append(ch)
    return "".join(out)


def as_drawn(text):
    """Cell text with the HTML's guillemets as the straight quotes they
    stand for: the data formats carry the quotes as drawn."""
    return None if text is None else text.replace("«", '"').replace("»", '"')


def unreferenced(text):
    """Character references, as the 8-bit outputs write what they lack."""
    return re.sub(r"&#(\d+);", lambda m: chr(int(m.group(1))), text)


def other_pythons():
    """Python interpreters on PATH besides this one, for a module this one lacks."""
    seen = {os.path.realpath(sys.executable)}
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(folder, "python3")
        if os.access(candidate, os.X_OK) and os.path.realpath(candidate) not in seen:
            seen.add(os.path.realpath(candidate))
            yield candidate


VALIDATE = """
import sys, html5lib
parser = html5lib.HTMLParser(strict=True)
try:
    parser.parse(open(sys.argv[1], "rb").read())
except Exception as e:
    print("%s: %s" % (type(e).__name__, e)); sys.exit(1)
"""


def html5_validator():
    """A command that parses a file as HTML5 and fails on any parse error."""
    for python in [sys.executable] + list(other_pythons()):
        if subprocess.run([python, "-c", "import html5lib"], capture_output=True).returncode == 0:
            return [python, "-c", VALIDATE]
    return None


# ------------------------------------------------------------ the checks

def chromium():
    for name in ("chromium-headless-shell", "chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class FormatsTest(unittest.TestCase):
    validator = None
    pandoc = None
    chromium = None

    @classmethod
    def setUpClass(cls):
        cls.validator = html5_validator()
        cls.pandoc = shutil.which("pandoc")
        cls.chromium = chromium()
        if cls.chromium is None:
            print("Chromium not installed: pages not rendered", file=sys.stderr)
        if cls.validator is None:
            print("html5lib not installed: pages not validated", file=sys.stderr)
        if cls.pandoc is None:
            print("pandoc not installed: Markdown not read back", file=sys.stderr)

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="boxlift-formats-"))
        self.pages = []

    def check_rendered(self):
        """The pages as the browser built them: the same tables, the same
        texts (a browser that misread the charset would differ here)."""
        def dump(page):
            return subprocess.run([self.chromium, "--no-sandbox", "--disable-gpu",
                                   "--user-data-dir=" + str(page.with_suffix(".profile")), "--dump-dom",
                                   page.as_uri()], capture_output=True, timeout=120).stdout.decode("utf-8")
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            doms = list(pool.map(dump, [page for _, page, _, _ in self.pages]))
        for (name, _, tables, grids), dom in zip(self.pages, doms):
            with self.subTest("Chromium " + name):
                rendered = html_tables(dom)
                self.assertEqual(len(rendered), len(tables))
                for k, (t, r) in enumerate(zip(tables, rendered)):
                    matrix = [[None if v is None else v.translate(CONTROL_GLYPHS) for v in row]
                              for row in grids[k][0]]
                    self.assertEqual(grid(r["rows"])[0], matrix, "table %d" % k)
                    self.assertEqual(r["caption"], t["caption"], "table %d" % k)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def convert(self, settings, source, name, *options):
        code, out = run(list(options) + [settings, source, self.dir / name], self.dir)
        path = self.dir / name
        data = path.read_bytes() if path.exists() else None
        return code, out, data

    def check_document(self, settings, source, repeat=False, render=True):
        code, console, fragment = self.convert(settings, source, "out.html")
        results = {f: self.convert(settings, source, "out." + f) for f in ("json", "csv", "md")}
        page_code, _, page = self.convert(settings, source, "page.html", "--page")
        for fmt, (c, out, _) in list(results.items()) + [("page", (page_code, None, None))]:
            self.assertEqual(c, code, fmt)
        if code != 0:
            return
        # The page: the same tables between a head and a tail, but for the
        # control characters that no HTML document may hold.
        charset = re.search(rb'<meta charset="([^"]+)">', page).group(1).decode()
        codec = CODECS[charset]
        body = b"<body>\r\n"
        tail = b"</body>\r\n</html>\r\n"
        self.assertTrue(page.endswith(tail))
        self.assertEqual(unreferenced(page[page.index(body) + len(body):-len(tail)].decode(codec)),
                         unreferenced(fragment.decode(codec)).translate(CONTROL_GLYPHS))
        if self.validator:
            v = subprocess.run(self.validator + [str(self.dir / "page.html")], capture_output=True, text=True)
            self.assertEqual(v.returncode, 0, v.stdout + v.stderr)

        tables = html_tables(fragment.decode(codec))
        grids = [grid(t["rows"]) for t in tables]
        if render and self.chromium:
            # Rendered later, several pages at once: Chromium takes most of
            # a second to start.
            kept = self.dir / ("page-%d.html" % len(self.pages))
            shutil.copy(self.dir / "page.html", kept)
            self.pages.append((str(source) + " " + Path(settings).name, kept, tables, grids))
        source_bytes = Path(source).read_bytes()
        cp866_recoded = charset in ("windows-1251", "koi8-r") and not is_utf8_drawing(source_bytes)
        # The data formats are UTF-8 with the text as drawn, whatever the
        # settings do to the HTML: no character references, no caption.
        for fmt in ("json", "csv", "md"):
            data = results[fmt][2]
            data.decode("utf-8")
            if b"&#" not in source_bytes:
                self.assertNotRegex(data, rb"&#\d+;", fmt)

        # JSON: the same grid, header counts and joined cells.
        doc = json.loads(results["json"][2].decode("utf-8"))
        self.assertEqual(len(doc["tables"]), len(tables))
        for k, (t, (matrix, heads, joined), jt) in enumerate(zip(tables, grids, doc["tables"])):
            rows = jt["rows"]
            if cp866_recoded:
                rows = [[None if v is None else byte_recoded(v, codec) for v in row] for row in rows]
            self.assertSameGrid(matrix, rows, "JSON table %d" % k)
            self.assertEqual(jt["joined"], joined)
            for (y, x), header in heads.items():
                self.assertEqual(header, y < jt["header_rows"] or x < jt["header_columns"], (k, y, x))
            self.assertIsNone(jt["caption"])

        # CSV: the same grid, covered positions empty (or repeated).
        recoded = (lambda v: byte_recoded(v, codec)) if cp866_recoded else (lambda v: v)
        self.check_csv(results["csv"][2], recoded, grids, repeat=False)
        if repeat:
            self.check_csv(self.convert(settings, source, "rep.csv", "--spans=repeat")[2], recoded, grids, repeat=True)

        # Markdown read back by pandoc: the same texts and captions.
        if self.pandoc:
            back = subprocess.run([self.pandoc, "-f", "gfm", "-t", "html", "--wrap=none"],
                                  input=results["md"][2],
                                  capture_output=True, check=True).stdout.decode("utf-8")
            md_tables = html_tables(back)
            self.assertEqual(len(md_tables), len(tables))
            for k, (t, (matrix, _, _), mt) in enumerate(zip(tables, grids, md_tables)):
                mmatrix = grid(mt["rows"])[0]
                expected = [[as_drawn(shown(v)) for v in row] for row in matrix]
                got = [[as_drawn(shown(recoded(v) if v is not None else v)) for v in row] for row in mmatrix]
                # pandoc keeps no header row whose cells are all empty.
                if len(got) == len(expected) - 1 and not any(expected[0]):
                    expected = expected[1:]
                self.assertEqual(got, expected, "table %d" % k)
                self.assertFalse((mt["before"] or "").strip(), "table %d" % k)

        if is_utf8_drawing(source_bytes):
            self.check_markdown_read_back(settings, doc)

        # --table=N: table N of the whole run.
        if len(doc["tables"]) > 1:
            n = len(doc["tables"])
            one = json.loads(self.convert(settings, source, "one.json", "--table=%d" % n)[2])
            self.assertEqual(one["tables"], [doc["tables"][n - 1]])

    def check_markdown_read_back(self, settings, doc):
        """Our own Markdown converts back, with the same settings, to the
        same tables: those of one header row without joined cells (the
        others are written as HTML), escapes and line breaks included."""
        expected = [t["rows"] for t in doc["tables"]
                    if not t["joined"] and t["header_rows"] == 1]
        code, out, back = self.convert(settings, self.dir / "out.md", "back.json")
        got = [] if code == 8 else [t["rows"] for t in json.loads(back)["tables"]]
        self.assertIn(code, (0, 8), out[-300:])
        self.assertEqual(len(got), len(expected))
        for k, (e, g) in enumerate(zip(expected, got)):
            self.assertEqual(g, e, "table %d" % k)

    def check_csv(self, data, recoded, grids, repeat):
        records = [[recoded(v) for v in record]
                   for record in csv.reader(io.StringIO(data.decode("utf-8"), newline=""))]
        tables, current = [], []
        for record in records:
            if record == []:
                tables.append(current)
                current = []
            else:
                current.append(record)
        tables.append(current)
        self.assertEqual(len(tables), len(grids))
        for k, (rows, (matrix, heads, joined)) in enumerate(zip(tables, grids)):
            expected = [["" if v is None else v for v in row] for row in matrix]
            if repeat:
                for j in joined:
                    text = expected[j["row"]][j["column"]]
                    for y in range(j["row"], j["row"] + j["rows"]):
                        for x in range(j["column"], j["column"] + j["columns"]):
                            expected[y][x] = text
            self.assertSameGrid(expected, rows, "CSV table %d (repeat %s)" % (k, repeat))

    def assertSameGrid(self, expected, got, what):
        """Grids of texts from the HTML and from another format; a blank
        cell may carry the HTML's no-break space marker."""
        self.assertEqual([len(r) for r in got], [len(r) for r in expected], what)
        for y, (erow, grow) in enumerate(zip(expected, got)):
            for x, (e, g) in enumerate(zip(erow, grow)):
                e, g = as_drawn(e), as_drawn(g)
                if not (e == g or (e == g + "\xa0" and not g.strip(" \n"))):
                    self.fail("%s row %d column %d: HTML %r, other %r" % (what, y, x, e, g))

    def test_help_shows_true_outputs(self):
        # The table that --help draws, converted with the settings it names,
        # gives in each format exactly the lines the help shows.
        code, out = run(["--help"], self.dir, env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(code, 0)
        lines = out.decode("utf-8").split("\n")
        drawn = [line[2:16] for line in lines if line[2:3] in "┌│├└" and line[2:3]]
        self.assertEqual(len(drawn), 7)
        (self.dir / "t.txt").write_text("\n".join(drawn) + "\n", encoding="utf-8")
        settings = ("AttributesTable={}\r\nUseCaption=N\r\nAttributesCaption={}\r\nFirstTagsInCaption={}\r\n"
                    "LastTagsInCaption={}\r\nTextCaption={}\r\nFirstCaptionNum=1\r\nAttributesTR={}\r\nUpTH=1\r\n"
                    "LeftTH=0\r\nAttributesTH={}\r\nFirstTagsInTH={}\r\nLastTagsInTH={}\r\nAttributesTD={}\r\n"
                    "FirstTagsInTD={}\r\nLastTagsInTD={}\r\nDelSpaceInCells=Y\r\nUseNbspInSpaceCells=N\r\n"
                    "Recode=3\r\nUseLRaquo=N\r\n")
        (self.dir / "t.ini").write_text(settings)
        for fmt in ("html", "markdown", "csv", "json"):
            with self.subTest(fmt):
                code, out = run(["--to=" + fmt, "t.ini", "t.txt", "out"], self.dir)
                self.assertEqual(code, 0, out[-200:])
                written = (self.dir / "out").read_bytes().decode("utf-8").replace("\r\n", "\n").strip("\n")
                start = next(i for i, line in enumerate(lines) if "  %s:  " % fmt in line)
                shown = [line.rstrip() for line in lines[start:start + written.count("\n") + 1]]
                for k, line in enumerate(written.split("\n")):
                    self.assertTrue(shown[k].endswith(line), (shown[k], line))

    def test_fixtures(self):
        cases = 0
        for folder in sorted(FIXTURES.iterdir()):
            source = folder / "source.txt"
            if not source.exists():
                continue
            for settings in sorted(folder.glob("*.ini")):
                with self.subTest(folder.name + "/" + settings.name):
                    self.check_document(settings, source, repeat=True)
                    cases += 1
        self.assertGreater(cases, 0)
        self.check_rendered()

    def test_corpus(self):
        documents = sorted(Path(CORPUS).glob("*.txt")) if CORPUS else []
        if not documents:
            self.skipTest("corpus not found")
        for doc in documents:
            for settings in SETTINGS:
                with self.subTest(doc.name + " " + settings.name):
                    self.check_document(settings, doc, render=settings == SETTINGS[0])
        self.check_rendered()


def main():
    global BOXLIFT, CORPUS
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    parser.add_argument("--corpus", default="")
    args, rest = parser.parse_known_args()
    BOXLIFT = os.path.abspath(args.boxlift)
    CORPUS = args.corpus if args.corpus and os.path.isdir(args.corpus) else ""
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
