"""What the tests share: the built program beside the library, and a run of
it on files.

BOXLIFT_PROGRAM names the boxlift program the package is compared with;
BOXLIFT_LIBRARY the library the package loads (else its own copy);
BOXLIFT_TESTS the repository's tests/ folder (the end-to-end fixtures).
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))  # the package from the source tree unless one is installed first

TESTS = Path(os.environ.get("BOXLIFT_TESTS", HERE.parent.parent / "tests"))
FIXTURES = TESTS / "e2e" / "fixtures"
RECORDS = TESTS / "e2e" / "records"
DAMAGE = TESTS / "e2e" / "damage"


@pytest.fixture(scope="session")
def program() -> str:
    path = os.environ.get("BOXLIFT_PROGRAM")
    if not path:
        pytest.skip("BOXLIFT_PROGRAM names no boxlift program")
    return path


def run_program(program: str, args: list, destination: Path) -> tuple[int, bytes, str]:
    """The program's code, the destination's bytes (b"" when none) and what
    it prints with -q (warnings and the error, on standard error)."""
    destination.unlink(missing_ok=True)
    done = subprocess.run([program, "-q", *map(str, args), str(destination)], stdin=subprocess.DEVNULL,
                          capture_output=True, start_new_session=True, timeout=120,
                          env={**os.environ, "BOXLIFT_NO_WAIT": "1"})
    data = destination.read_bytes() if destination.exists() else b""
    return done.returncode, data, done.stderr.decode("utf-8", "replace")


def keywords(words: list) -> dict:
    """convert()'s keywords for the program's option words."""
    named = {"from": "encoding"}
    found = {}
    for word in words:
        name, _, value = word[2:].partition("=")
        key = named.get(name, name.replace("-", "_"))
        found[key] = value if value else True
        if key == "table":
            found[key] = int(value)
    return found
