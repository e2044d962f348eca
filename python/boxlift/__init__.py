"""boxlift: tables drawn in plain text, read into HTML, Markdown, CSV, JSON or Python.

boxlift finds the tables a text draws with box-drawing characters (the
UTF-8 tables of sqlite3 -box, psql, rich, tabulate; DOS documents in code
page 866 or 437), ASCII grids, open frames and columns of spaces, and
converts them. Every conversion is the converter library's, byte for byte
what the boxlift program writes.

    >>> import boxlift
    >>> r = boxlift.convert("+---+---+\\n| a | b |\\n+---+---+\\n| 1 | 2 |\\n+---+---+\\n", to="csv")
    >>> r.output
    'a,b\\r\\n1,2\\r\\n'
    >>> [t.records() for t in boxlift.read_tables("+---+---+\\n| a | b |\\n+---+---+\\n| 1 | 2 |\\n+---+---+\\n")]
    [[{'a': '1', 'b': '2'}]]

convert() gives the output; read_tables() gives the tables as objects, with
records() and to_pandas(). `python3 -m boxlift.batch SRC OUT` converts a
tree of documents on a Dask cluster (see boxlift.batch).
"""

import json
import os
import re
import stat
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Literal, Optional, Union

from . import _capi

__all__ = [
    "convert", "read_tables", "options_words", "Result", "Warning", "Table", "Joined", "Tables",
    "Error", "UsageError", "SourceError", "SettingsError", "LimitError", "TableNotFoundError",
    "OutOfMemoryError", "NotTextError", "ConversionError",
]
__version__ = "1.2"

Source = Union[str, bytes, bytearray, memoryview, os.PathLike]
Format = Literal["html", "markdown", "md", "csv", "json"]
Rows = Literal["auto", "drawn", "lines"]
Borders = Literal["all", "box", "ascii", "spaces"]
Encoding = Literal["auto", "cp866", "cp437", "utf-8", "utf8"]
Controls = Literal["show", "drop", "keep"]
Spans = Literal["empty", "repeat"]
CsvFormulas = Literal["keep", "quote"]


# ------------------------------------------------------------------ errors

class Error(Exception):
    """A conversion that stopped. `code` is the boxlift program's exit code
    for the same stop, `reason` its message ("Error: ..."), and `result` what
    the conversion left: its warnings and, for a stop in the last pass (11,
    15 once output has begun), the tables written so far in `result.data`."""

    def __init__(self, code: int, reason: str, result: Optional["Result"] = None):
        super().__init__(reason)
        self.code = code
        self.reason = reason
        self.result = result

    def __reduce__(self):
        return (type(self), (self.code, self.reason, self.result))


class UsageError(Error, ValueError):
    """Code 1: an option value the converter does not know, or an option with
    another format than it serves (page without HTML, spans without CSV)."""


class SourceError(Error, OSError):
    """Code 2 or 17: the source file cannot be opened or read, or is no
    regular file."""


class SettingsError(Error):
    """Code 4 (the settings file cannot be opened) or 5 (a line of it is
    refused; the reason names the line)."""


class LimitError(Error):
    """Codes 6, 7, 9, 10 and 11: a fixed capacity of CP866 and CP437 sources
    (lift them with no_limits=True)."""


class TableNotFoundError(Error):
    """Code 8: no table found, or `table` beyond the tables found."""


class OutOfMemoryError(Error, MemoryError):
    """Code 15: out of memory."""


class NotTextError(Error):
    """Code 18: the source is a PDF document, a ZIP or gzip archive, an ELF
    program, or a PNG or JPEG image."""


class ConversionError(Error):
    """Any other code the program has (12, 13, 14, 16): about files, which a
    conversion in memory does not meet."""


_ERRORS: dict[int, type[Error]] = {1: UsageError, 2: SourceError, 17: SourceError, 4: SettingsError,
                                   5: SettingsError, 8: TableNotFoundError, 15: OutOfMemoryError,
                                   18: NotTextError}
_ERRORS.update({code: LimitError for code in (6, 7, 9, 10, 11)})


def _error(code: int, reason: str, result: Optional["Result"] = None) -> Error:
    return _ERRORS.get(code, ConversionError)(code, reason, result)


# ------------------------------------------------------------------ results

_WARNING = re.compile(r"Warning: lines? (\d+)(?:-(\d+))?: (.*)")


@dataclass(frozen=True)
class Warning:
    """A warning: text drawn inside a table's lines that is not in the output,
    or not where it was drawn, on source lines first_line to last_line
    (counted from 1). `text` is the reason without the lines."""

    first_line: int
    last_line: int
    text: str

    def __str__(self) -> str:
        if self.first_line == self.last_line:
            return f"Warning: line {self.first_line}: {self.text}"
        return f"Warning: lines {self.first_line}-{self.last_line}: {self.text}"


@dataclass(frozen=True)
class Result:
    """What a conversion gave.

    data      the output's bytes exactly as the program writes them (HTML in
              the code page the settings' Recode names; Markdown, CSV and
              JSON in UTF-8)
    output    the same as text
    warnings  the warnings, each with its source lines
    messages  the warnings and the error as the program shows them with -q,
              one to a line ("" when none)
    code      0, or the program's exit code (set on an Error's result)
    """

    data: bytes
    output: str
    warnings: tuple[Warning, ...]
    messages: str
    code: int = 0


def _warnings_of(messages: str) -> tuple[Warning, ...]:
    found = []
    for line in messages.splitlines():
        m = _WARNING.fullmatch(line)
        if m:
            first = int(m.group(1))
            found.append(Warning(first, int(m.group(2) or first), m.group(3)))
    return tuple(found)


def _reason_of(messages: str) -> str:
    """The error message: the lines that are no warning."""
    lines = [line for line in messages.splitlines() if not _WARNING.fullmatch(line)]
    return "\n".join(lines)


def _recode_of(settings: Optional[bytes]) -> int:
    """The settings' Recode (the last such line counts); the DOS documents'
    default settings write Windows-1251."""
    if settings is None:
        return 1
    found = re.findall(rb"^Recode=(\d+)", settings, re.MULTILINE)
    return int(found[-1]) if found else 1


def _text_of(data: bytes, settings: Optional[bytes], encoding: Optional[str]) -> str:
    """The output as text: Markdown, CSV and JSON are UTF-8, and so is HTML
    unless Recode names a code page, which its bytes then show."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        recode = _recode_of(settings)
        if recode == 1:
            return data.decode("cp1251", "replace")
        if recode == 2:
            return data.decode("koi8_r", "replace")
        return data.decode("cp437" if (encoding or "").lower() == "cp437" else "cp866", "replace")


# ------------------------------------------------------------------ options

_WORD = re.compile(r"[A-Za-z0-9_-]+")


def _word(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"boxlift: {name} must be a str, not {type(value).__name__}")
    # One word, so that a value cannot carry a second option.
    if not _WORD.fullmatch(value):
        raise UsageError(1, f"Error: not a value of {name}: {value!r}")
    return value


def options_words(*, to: Optional[Format] = None, rows: Optional[Rows] = None, borders: Optional[Borders] = None,
                  encoding: Optional[Encoding] = None, table: Optional[int] = None, page: bool = False,
                  spans: Optional[Spans] = None, csv_formulas: Optional[CsvFormulas] = None, bom: bool = False,
                  controls: Optional[Controls] = None, no_limits: bool = False) -> list[str]:
    """The program's option words for these keywords (`to="csv"` gives
    `--to=csv`), in the order the program's help lists them."""
    words = []
    for name, option, value in (("encoding", "--from", encoding), ("borders", "--borders", borders),
                                ("rows", "--rows", rows), ("to", "--to", to), ("spans", "--spans", spans),
                                ("csv_formulas", "--csv-formulas", csv_formulas), ("controls", "--controls", controls)):
        if value is not None:
            words.append(f"{option}={_word(name, value)}")
    for name, option, value in (("no_limits", "--no-limits", no_limits), ("page", "--page", page),
                                ("bom", "--bom", bom)):
        if not isinstance(value, bool):
            raise TypeError(f"boxlift: {name} must be a bool, not {type(value).__name__}")
        if value:
            words.append(option)
    if table is not None:
        if isinstance(table, bool) or not isinstance(table, int):
            raise TypeError(f"boxlift: table must be an int, not {type(table).__name__}")
        if table < 1:
            raise UsageError(1, f"Error: a table number counts from 1: {table}")
        words.append(f"--table={table}")
    return words


def _file_bytes(path: Path, kind: type[Error], what: str, open_code: int, read_code: int) -> bytes:
    """A file's bytes, or the program's stop for it: `open_code` when it
    cannot be opened or is no regular file (a folder, FIFO, device),
    `read_code` when reading it fails."""
    try:
        # Looked at before it is opened: opening a FIFO would wait for a writer.
        if not stat.S_ISREG(os.stat(path).st_mode):
            raise kind(open_code, f"Error: the {what} is no regular file: {path}")
        file = open(path, "rb")
    except OSError as error:
        if isinstance(error, Error):
            raise
        raise kind(open_code, f"Error: cannot open the {what}: {path}\n({error.strerror})") from error
    with file:
        try:
            return file.read()
        except OSError as error:
            raise kind(read_code, f"Error: cannot read the {what}: {path}\n({error.strerror})") from error


def _source_bytes(source: Source) -> bytes:
    if isinstance(source, str):
        return source.encode("utf-8", "surrogateescape")
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if isinstance(source, os.PathLike):
        return _file_bytes(Path(source), SourceError, "source", 2, 17)
    raise TypeError(f"boxlift: source must be a str, bytes or a path, not {type(source).__name__}")


def _settings_bytes(settings: Union[None, str, bytes, os.PathLike]) -> Optional[bytes]:
    if settings is None:
        return None
    if isinstance(settings, str):
        return settings.encode("utf-8")
    if isinstance(settings, (bytes, bytearray, memoryview)):
        return bytes(settings)
    if isinstance(settings, os.PathLike):
        return _file_bytes(Path(settings), SettingsError, "settings file", 4, 4)
    raise TypeError(f"boxlift: settings must be a str, bytes or a path, not {type(settings).__name__}")


# ------------------------------------------------------------------ convert

def convert(source: Source, *, to: Format = "html", rows: Optional[Rows] = None, borders: Optional[Borders] = None,
            encoding: Optional[Encoding] = None, settings: Union[None, str, bytes, os.PathLike] = None,
            table: Optional[int] = None, page: bool = False, spans: Optional[Spans] = None,
            csv_formulas: Optional[CsvFormulas] = None, bom: bool = False, controls: Optional[Controls] = None,
            no_limits: bool = False, title: Optional[str] = None) -> Result:
    """Converts the tables drawn in a text; returns a Result.

    source        the text (str, written as UTF-8), its bytes (UTF-8, CP866
                  or CP437, told apart as the program does), or a path
                  (os.PathLike, e.g. pathlib.Path) of a file to read
    to            "html" (the default), "markdown" ("md"), "csv" or "json"
    rows          "auto": one table row per record (the default for sources
                  read as UTF-8); "drawn": one row per band between two rules
                  (the default for CP866 and CP437 sources); "lines": one
                  row per text line of a band
    borders       which drawings are tables: "box" (box-drawing characters
                  only, as DOS documents are read: the default for CP866 and
                  CP437), "ascii" (ASCII grids, open frames, crooked lines),
                  "spaces" (tables drawn with spaces) or "all" (the default
                  for UTF-8)
    encoding      how the source's bytes are read: "auto" (the default:
                  UTF-8 when the whole source is valid UTF-8 and holds a
                  character beyond ASCII or a piece of an ASCII grid, else
                  CP866), "cp866", "cp437" or "utf-8"
    settings      a settings file: its text (str), its bytes, or its path;
                  None picks the settings the program picks for the source's
                  encoding (plain data for UTF-8, default.ini's for DOS)
    table         write only the N-th table (1 for the first); a number
                  beyond the tables found raises TableNotFoundError
    page          HTML as a whole document (HTML only)
    spans         CSV: "repeat" writes a joined cell's text in every position
                  it covers; "empty" (the default) leaves them empty
    csv_formulas  CSV: "quote" puts a ' before every field that begins with
                  =, +, - or @; "keep" (the default) writes them as drawn
    bom           CSV: a UTF-8 byte-order mark first
    controls      control characters in cell text: "show" as their symbols
                  (the default for UTF-8), "drop", or "keep" (the default
                  for CP866 and CP437)
    no_limits     lift the fixed capacities of CP866 and CP437 sources
    title         the page's title (page=True); by default a path's file
                  name, as the program names the page, and none for a text

    An unknown keyword is a TypeError, a value the converter does not know a
    UsageError (code 1). A stop raises the Error subclass of its code, the
    program's exit code: UsageError 1, SourceError 2 and 17 (a path that
    cannot be opened or read), SettingsError 4 and 5, LimitError 6, 7, 9, 10
    and 11, TableNotFoundError 8, OutOfMemoryError 15, NotTextError 18.
    Warnings do not stop a conversion: they are in Result.warnings, each with
    the source lines it names. The GIL is released while converting, and
    conversions from several threads at once are safe.
    """
    words = options_words(to=to, rows=rows, borders=borders, encoding=encoding, table=table, page=page, spans=spans,
                          csv_formulas=csv_formulas, bom=bom, controls=controls, no_limits=no_limits)
    settings_data = _settings_bytes(settings)
    if title is not None and not isinstance(title, str):
        raise TypeError(f"boxlift: title must be a str, not {type(title).__name__}")
    title_bytes = title.encode("utf-8") if title is not None else None
    if title is None and isinstance(source, os.PathLike):
        title_bytes = os.fsencode(Path(source).name)
    code, data, messages = _capi.convert_bytes(_source_bytes(source), settings_data, words, title_bytes)
    result = Result(data, _text_of(data, settings_data, encoding), _warnings_of(messages), messages, code)
    if code != 0:
        raise _error(code, _reason_of(messages), result)
    return result


# ------------------------------------------------------------------ tables

@dataclass(frozen=True)
class Joined:
    """A cell over more than one grid position: its top-left row and column
    (from 0) and how many rows and columns it covers."""

    row: int
    column: int
    rows: int
    columns: int


@dataclass
class Table:
    """One table, as the JSON output has it.

    rows            one list per grid row, one entry per grid column: the
                    cell's text (its lines joined with "\\n"), "" for a filler
                    cell, None where a joined cell covers the position
    header_rows     how many of the first rows are header rows
    header_columns  how many of the first columns are header columns
    joined          the cells over more than one position
    caption         the caption (None: the JSON output carries none)
    align           a Markdown table's column alignments, else None
    number          the table's number in the source, from 1
    """

    rows: list[list[Optional[str]]]
    header_rows: int = 0
    header_columns: int = 0
    joined: list[Joined] = field(default_factory=list)
    caption: Optional[str] = None
    align: Optional[list[Optional[str]]] = None
    number: int = 1

    @property
    def columns(self) -> int:
        return max((len(row) for row in self.rows), default=0)

    def filled_rows(self) -> list[list[str]]:
        """The rows with a joined cell's text in its first position and the
        positions it covers empty, as CSV writes them (--spans=empty)."""
        return [[text if text is not None else "" for text in row] for row in self.rows]

    def header(self) -> list[str]:
        """The column names: the last header row's texts, a position a joined
        cell covers taking that cell's text; an empty name becomes
        "Unnamed: N" and a repeated one gets ".1", ".2" (as pandas reads
        CSV), so that no column is lost in a dict. Without a header row the
        names are the column numbers from 0, as text."""
        n = self.columns
        if self.header_rows == 0 or not self.rows:
            return [str(k) for k in range(n)]
        r = self.header_rows - 1
        names = list(self.rows[r]) + [None] * (n - len(self.rows[r]))
        for j in self.joined:
            if j.row <= r < j.row + j.rows:
                for c in range(j.column, min(j.column + j.columns, n)):
                    names[c] = self.rows[j.row][j.column]
        seen: dict[str, int] = {}
        unique = []
        for k, name in enumerate(names):
            name = name or f"Unnamed: {k}"
            if name in seen:
                seen[name] += 1
                candidate = f"{name}.{seen[name]}"
                while candidate in seen:
                    seen[name] += 1
                    candidate = f"{name}.{seen[name]}"
                name = candidate
            seen.setdefault(name, 0)
            unique.append(name)
        return unique

    def body(self) -> list[list[str]]:
        """The rows under the header rows, filled as filled_rows() does."""
        n = self.columns
        return [row + [""] * (n - len(row)) for row in self.filled_rows()[self.header_rows:]]

    def records(self) -> list[dict[str, str]]:
        """The body rows as dicts keyed by header()."""
        names = self.header()
        return [dict(zip(names, row)) for row in self.body()]

    def to_pandas(self):
        """The table as a pandas DataFrame: header() as columns, body() as
        rows, every value a str. Needs pandas."""
        import pandas  # noqa: PLC0415 (pandas is optional)

        return pandas.DataFrame(self.body(), columns=self.header(), dtype=object)

    @classmethod
    def from_json(cls, value: dict, number: int = 1) -> "Table":
        return cls(rows=[list(row) for row in value.get("rows", [])], header_rows=value.get("header_rows", 0),
                   header_columns=value.get("header_columns", 0),
                   joined=[Joined(j["row"], j["column"], j["rows"], j["columns"]) for j in value.get("joined", [])],
                   caption=value.get("caption"), align=value.get("align"), number=number)


class Tables(list):
    """The tables read (a list of Table), with the conversion's `warnings`."""

    def __init__(self, tables: list[Table], warnings: tuple[Warning, ...] = ()):
        super().__init__(tables)
        self.warnings = warnings


def read_tables(source: Source, *, rows: Optional[Rows] = None, borders: Optional[Borders] = None,
                encoding: Optional[Encoding] = None, settings: Union[None, str, bytes, os.PathLike] = None,
                table: Optional[int] = None, controls: Optional[Controls] = None,
                no_limits: bool = False) -> Tables:
    """Reads the tables drawn in a text as Table objects.

    The source and the keywords are those of convert() (the output keywords
    aside); the tables are those convert(to="json") writes. Raises what
    convert() raises; a source without a table raises TableNotFoundError.
    The warnings are in the returned list's `warnings`.
    """
    result = convert(source, to="json", rows=rows, borders=borders, encoding=encoding, settings=settings, table=table,
                     controls=controls, no_limits=no_limits)
    parsed = json.loads(result.data)
    first = table or 1
    return Tables([Table.from_json(t, first + k) for k, t in enumerate(parsed["tables"])], result.warnings)

