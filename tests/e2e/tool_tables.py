"""What the end-to-end checks of tool tables share: the UTF-8 settings they
convert with, one conversion to JSON, the lines a run's warnings name and
the words of a drawing neither written nor on such a line."""

import json
import re
import subprocess
from pathlib import Path

SETTINGS = (
    "AttributesTable={}\r\nUseCaption=N\r\nAttributesCaption={}\r\nFirstTagsInCaption={}\r\n"
    "LastTagsInCaption={}\r\nTextCaption={}\r\nFirstCaptionNum=1\r\nAttributesTR={}\r\n"
    "UpTH=0\r\nLeftTH=0\r\nAttributesTH={}\r\nFirstTagsInTH={}\r\nLastTagsInTH={}\r\n"
    "AttributesTD={}\r\nFirstTagsInTD={}\r\nLastTagsInTD={}\r\nDelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=N\r\nRecode=3\r\nUseLRaquo=N\r\n"
)


def write_settings(folder):
    """Writes SETTINGS into `folder` and returns the file's path."""
    settings = Path(folder) / "s.ini"
    settings.write_bytes(SETTINGS.encode())
    return settings


def convert(boxlift, settings, source):
    """Converts `source` to JSON, detached from any terminal; returns the
    exit code, the tables (None when the run stopped) and the console."""
    result = subprocess.run([boxlift, "--no-wait", "--to=json", str(settings), str(source), "-"],
                            stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
    console = result.stderr.decode("utf-8", "replace")
    tables = json.loads(result.stdout.decode("utf-8"))["tables"] if result.returncode == 0 else None
    return result.returncode, tables, console


def warned_lines(console):
    """The source lines the warnings of a run name."""
    lines = set()
    for m in re.finditer(r"Warning: lines? (\d+)(?:-(\d+))?:", console):
        lines.update(range(int(m.group(1)), int(m.group(2) or m.group(1)) + 1))
    return lines


def unnamed_words(drawn, written, warned, first=1):
    """Yields (line number, word) for each run of letters and digits of the
    drawing's lines from `first` on that is neither in `written` nor on a
    line in `warned`; psql's row count is no text of the table."""
    for n, line in enumerate(drawn[first - 1:], first):
        if n in warned or re.fullmatch(r"\(\d+ rows?\)", line):
            continue
        for word in re.findall(r"\w+", line):
            if word not in written:
                yield n, word
