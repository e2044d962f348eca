#!/usr/bin/env python3
"""The library converts as the program does: every end-to-end fixture, with
its settings file and options and with none (the default the program picks
for the source's encoding, which the library has built in), and the records
fixtures, give the same output bytes and the same code through the C API
(c_api_test's file mode) as through the program.

    same_as_program_test.py C_API_TEST BOXLIFT E2E_DIR
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path


def program(boxlift: str, args: list[str], work: Path) -> tuple[int, bytes]:
    out = work / "out"
    out.unlink(missing_ok=True)
    done = subprocess.run([boxlift, "-q", *args, str(out)], stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, env={**os.environ, "BOXLIFT_NO_WAIT": "1"}, timeout=300)
    return done.returncode, out.read_bytes() if out.exists() else b""


def library(driver: str, source: Path, settings: str, options: list[str]) -> tuple[int, bytes]:
    done = subprocess.run([driver, str(source), settings, *options], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300)
    return done.returncode, done.stdout


def main() -> int:
    driver, boxlift, e2e = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    cases = []
    for folder in sorted((e2e / "fixtures").iterdir()):
        source = folder / "source.txt"
        if not source.is_file():
            continue
        cases.append((source, None, []))
        for ini in sorted(folder.glob("*.ini")):
            args = ini.with_suffix(".args")
            options = args.read_text().split() if args.is_file() else []
            cases.append((source, ini, options))
    cases += [(txt, None, []) for txt in sorted((e2e / "records").glob("*.txt"))]
    cases += [(txt, None, ["--to=json"]) for txt in sorted((e2e / "records").glob("*.txt"))]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for source, ini, options in cases:
            by_program = program(boxlift, options + ([str(ini)] if ini else []) + [str(source)], Path(work))
            by_library = library(driver, source, str(ini) if ini else "-", options)
            if by_program != by_library:
                failed += 1
                print(f"differs: {source} {ini} {options}: program {by_program[0]}, {len(by_program[1])} bytes; "
                      f"library {by_library[0]}, {len(by_library[1])} bytes")
    print(f"{len(cases)} cases, {failed} differ")
    return 1 if failed or len(cases) < 10 else 0


if __name__ == "__main__":
    sys.exit(main())
