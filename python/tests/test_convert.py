"""convert() and read_tables() against the boxlift program: the same bytes,
the same tables, the same codes, on every end-to-end fixture."""

import json
import threading
import time
from pathlib import Path

import pytest

import boxlift
from conftest import DAMAGE, FIXTURES, RECORDS, keywords, run_program

GRID = "+---+---+\n| a | b |\n+---+---+\n| 1 | 2 |\n+---+---+\n"
BOX_866 = b"\xda\xc4\xc4\xbf\r\n\xb3ab\xb3\r\n\xc0\xc4\xc4\xd9\r\n"  # a CP866 box around "ab"


def fixture_cases():
    """(source, settings file or None, option words) for every fixture: each
    settings file with its options, and the settings the program picks."""
    cases = []
    for folder in sorted(p for p in FIXTURES.iterdir() if (p / "source.txt").is_file()):
        cases.append(pytest.param(folder / "source.txt", None, [], id=f"{folder.name}-default"))
        for ini in sorted(folder.glob("*.ini")):
            args = ini.with_suffix(".args")
            words = args.read_text().split() if args.is_file() else []
            cases.append(pytest.param(folder / "source.txt", ini, words, id=f"{folder.name}-{ini.stem}"))
    return cases


TOOL_TABLES = sorted(RECORDS.glob("*.txt")) + sorted(DAMAGE.glob("*.txt"))


@pytest.mark.parametrize("source,ini,words", fixture_cases())
@pytest.mark.parametrize("to", ["html", "json", "csv", "page"])
def test_fixture_converts_to_the_programs_bytes(program, tmp_path, source, ini, words, to):
    words = [f"--to={to}"] + words if to != "page" else ["--page"] + words
    code, data, messages = run_program(program, words + ([ini] if ini else []) + [source], tmp_path / "out")
    assert code == 0
    result = boxlift.convert(Path(source), settings=Path(ini) if ini else None, **keywords(words))
    assert (result.data, result.messages) == (data, messages)
    assert [str(w) for w in result.warnings] == [line for line in messages.splitlines() if line]


def assert_same_tables(tables: boxlift.Tables, program_json: bytes, messages: str) -> None:
    expected = json.loads(program_json)["tables"]
    assert [t.rows for t in tables] == [t["rows"] for t in expected]
    assert [(t.header_rows, t.header_columns, t.caption, t.align) for t in tables] == [
        (t["header_rows"], t["header_columns"], t["caption"], t.get("align")) for t in expected]
    assert [[vars(j) for j in t.joined] for t in tables] == [t["joined"] for t in expected]
    assert [str(w) for w in tables.warnings] == messages.splitlines()


@pytest.mark.parametrize("source,ini,words", fixture_cases())
def test_fixture_reads_as_the_programs_tables(program, tmp_path, source, ini, words):
    code, data, messages = run_program(program, ["--to=json", *words] + ([ini] if ini else []) + [source],
                                       tmp_path / "out")
    assert code == 0
    assert_same_tables(boxlift.read_tables(Path(source), settings=Path(ini) if ini else None, **keywords(words)),
                       data, messages)


@pytest.mark.parametrize("source", TOOL_TABLES, ids=lambda p: p.stem)
def test_tool_tables_read_as_the_programs_json(program, tmp_path, source):
    code, data, messages = run_program(program, ["--to=json", source], tmp_path / "out")
    assert code == 0
    assert_same_tables(boxlift.read_tables(Path(source)), data, messages)


def test_text_bytes_and_path_convert_alike(tmp_path):
    path = tmp_path / "grid.txt"
    path.write_text(GRID)
    for source in (GRID, GRID.encode(), bytearray(GRID.encode()), path):
        assert boxlift.convert(source, to="json").data == boxlift.convert(GRID, to="json").data


def test_dos_html_text_follows_recode():
    """The HTML of a CP866 source is in Windows-1251 by default; output is it
    as text, and settings with Recode=2 give KOI8-R."""
    source = b"\xda\xc4\xc4\xbf\r\n\xb3\xa0\xa1\xb3\r\n\xc0\xc4\xc4\xd9\r\n"  # a box around Cyrillic "аб"
    result = boxlift.convert(source)
    assert "аб" in result.output and "аб".encode("cp1251") in result.data
    koi = (FIXTURES / "russian" / "koi.ini").read_bytes()
    assert "аб" in boxlift.convert(source, settings=koi).output


def error_cases(tmp_path):
    rejected = tmp_path / "rejected.ini"
    rejected.write_bytes(b"Recode=9\r\n")
    tables_256 = b"\r\n".join([BOX_866] * 256)
    return [
        # (program's arguments before the source, source bytes, keywords, error class)
        (["--to=xml"], GRID.encode(), {"to": "xml"}, boxlift.UsageError),
        (["--to=csv", "--page"], GRID.encode(), {"to": "csv", "page": True}, boxlift.UsageError),
        (["--spans=repeat"], GRID.encode(), {"spans": "repeat"}, boxlift.UsageError),
        ([rejected], GRID.encode(), {"settings": rejected}, boxlift.SettingsError),
        ([], b"no table here\n", {}, boxlift.TableNotFoundError),
        (["--table=3"], GRID.encode(), {"table": 3}, boxlift.TableNotFoundError),
        ([], b"%PDF-1.4\n" + GRID.encode(), {}, boxlift.NotTextError),
        ([], tables_256, {}, boxlift.LimitError),
        ([], BOX_866 + b"x" * 70000 + b"\r\n", {}, boxlift.LimitError),
    ]


def test_errors_carry_the_programs_codes_and_reasons(program, tmp_path):
    for args, source_bytes, kwargs, kind in error_cases(tmp_path):
        source = tmp_path / "source.txt"
        source.write_bytes(source_bytes)
        code, data, messages = run_program(program, [*args, source], tmp_path / "out.html")
        with pytest.raises(kind) as caught:
            boxlift.convert(source_bytes, **kwargs)
        assert caught.value.code == code, args
        # The program adds its usage lines to an option it refuses, and names
        # the file it read.
        if code != 18:
            assert messages.startswith(caught.value.reason + "\n"), args
        assert caught.value.result.data == data


def test_limits_lift_with_no_limits():
    assert len(boxlift.read_tables(b"\r\n".join([BOX_866] * 256), no_limits=True)) == 256


def test_file_errors_carry_the_programs_codes(program, tmp_path):
    missing_settings = tmp_path / "none.ini"
    cases = [((tmp_path / "none.txt",), {}, boxlift.SourceError),
             ((tmp_path,), {}, boxlift.SourceError),
             ((missing_settings, tmp_path / "grid.txt"), {"settings": missing_settings}, boxlift.SettingsError)]
    (tmp_path / "grid.txt").write_text(GRID)
    for args, kwargs, kind in cases:
        code, _, _ = run_program(program, list(args), tmp_path / "out.html")
        with pytest.raises(kind) as caught:
            boxlift.convert(Path(args[-1]), **kwargs)
        assert caught.value.code == code, args


@pytest.mark.parametrize("kwargs,kind", [
    ({"colour": "red"}, TypeError),
    ({"to": 3}, TypeError),
    ({"page": "yes"}, TypeError),
    ({"table": 1.0}, TypeError),
    ({"table": True}, TypeError),
    ({"table": 0}, boxlift.UsageError),
    ({"rows": "auto --page"}, boxlift.UsageError),  # a value never carries a second option
    ({"settings": 5}, TypeError),
])
def test_keywords_are_typed(kwargs, kind):
    with pytest.raises(kind):
        boxlift.convert(GRID, **kwargs)


def test_every_option_of_the_library_is_a_keyword():
    """Each keyword reaches the library as the program's option word."""
    formula = "+----+----+\n| =1 | -2 |\n+----+----+\n"
    assert boxlift.convert(formula, to="csv", csv_formulas="quote").data == b"'=1,'-2\r\n"
    assert boxlift.convert(formula, to="csv", bom=True).data == b"\xef\xbb\xbf=1,-2\r\n"
    assert boxlift.convert(GRID, page=True).output.startswith("<!DOCTYPE html>")
    assert "<title></title>" in boxlift.convert(GRID, page=True).output
    assert "<title>Q1 &amp; Q2</title>" in boxlift.convert(GRID, page=True, title="Q1 & Q2").output
    assert boxlift.convert(GRID + "\n" + GRID.replace("a", "c"), table=2, to="csv").output.startswith("c,b")
    assert boxlift.convert("+---+---+\n| \x01 | b |\n+---+---+\n", to="csv", controls="drop").output == ",b\r\n"
    spanned = "+-------+\n|   a   |\n+---+---+\n| 1 | 2 |\n+---+---+\n"
    assert boxlift.convert(spanned, to="csv", spans="repeat").output == "a,a\r\n1,2\r\n"
    box = b"\xda\xc4\xc4\xbf\r\n\xb3\xe0\xe0\xb3\r\n\xc0\xc4\xc4\xd9\r\n"
    assert [boxlift.convert(box, to="csv", encoding=e).output for e in ("cp866", "cp437")] == ["рр\r\n", "αα\r\n"]
    with pytest.raises(boxlift.TableNotFoundError):
        boxlift.convert(GRID, borders="box")
    two_lines = "+---+---+\n| a | b |\n| c | d |\n+---+---+\n"
    assert [len(boxlift.read_tables(two_lines, rows=r)[0].rows) for r in ("drawn", "lines")] == [1, 2]


def test_records_and_pandas_follow_the_csv_output():
    """records() and to_pandas() read as pandas reads the program's CSV: the
    header row as columns, a joined cell's text in its first position, empty
    and repeated names made unique."""
    pandas = pytest.importorskip("pandas")
    import io

    sources = [GRID, "+---+---+---+\n| x | x |   |\n+---+---+---+\n|     1 | 2 |\n+---+---+---+\n"]
    sources += [p.read_bytes() for p in sorted(RECORDS.glob("sqlite3*.txt"))[:3]]
    for source in sources:
        csv = boxlift.convert(source, to="csv", table=1).output
        expected = pandas.read_csv(io.StringIO(csv), dtype=str, keep_default_na=False)
        table = boxlift.read_tables(source)[0]
        assert table.header_rows == 1
        pandas.testing.assert_frame_equal(table.to_pandas(), expected, check_dtype=False)
        assert table.records() == expected.to_dict("records")


def test_header_takes_a_joined_cells_text():
    table = boxlift.Table(rows=[["name", None, "x"], ["a", "b", "c"]], header_rows=1,
                          joined=[boxlift.Joined(0, 0, 1, 2)])
    assert table.header() == ["name", "name.1", "x"]
    assert boxlift.Table(rows=[["a", "b"]]).records() == [{"0": "a", "1": "b"}]


def test_threads_convert_at_once_as_one_does():
    sources = [(FIXTURES / name / "source.txt").read_bytes() for name in ("sqlite-box", "russian", "merged-cells",
                                                                          "rich-styles", "open-frames")]
    expected = [boxlift.convert(s, to="json").data for s in sources]
    failures = []

    def work(k):
        for round_ in range(20):
            n = (k + round_) % len(sources)
            if boxlift.convert(sources[n], to="json").data != expected[n]:
                failures.append((k, n))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_the_gil_is_released_while_converting():
    """Python code runs in another thread while one long conversion does."""
    big = "\n".join(["+------+------+"] + ["| abcd | efgh |\n+------+------+"] * 20000)
    done = threading.Event()
    started = time.monotonic()

    def work():
        boxlift.convert(big, to="json")
        done.set()

    thread = threading.Thread(target=work)
    thread.start()
    counted = 0
    while not done.is_set():
        counted += 1
    thread.join()
    assert time.monotonic() - started > 0.05, "the conversion was too short to tell"
    assert counted > 1000
