#!/usr/bin/env python3
"""Fails when a library source, or a project header it includes (followed
through their own includes), includes a platform header: the library keeps
to standard C++, and files, the terminal, signals and processes are the
program's.

    platform_free_test.py SOURCE_DIR --expect-flagged FILE -- LIBRARY_FILE...

--expect-flagged names a program file that does include one, so a check that
finds nothing at all fails too.
"""
import re
import sys
from pathlib import Path

PLATFORM = re.compile(
    r"#\s*include\s*<(unistd\.h|windows\.h|winsock2?\.h|io\.h|conio\.h|direct\.h|process\.h|signal\.h|csignal"
    r"|sys/[^>]+|termios\.h|fcntl\.h|langinfo\.h|locale\.h|clocale|dirent\.h|pwd\.h|poll\.h|pthread\.h"
    r"|dlfcn\.h|spawn\.h|fstream|filesystem|thread)>")
LOCAL = re.compile(r'#\s*include\s*"([^"]+)"')


def findings(start: Path, roots: list[Path]) -> list[str]:
    found, seen, todo = [], set(), [start]
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if m := PLATFORM.search(line):
                found.append(f"{path.name}:{number}: <{m.group(1)}>" + ("" if path == start else f" (via {start.name})"))
            elif m := LOCAL.search(line):
                for root in [path.parent, *roots]:
                    if (root / m.group(1)).is_file():
                        todo.append((root / m.group(1)).resolve())
                        break
    return found


def main() -> int:
    args = sys.argv[1:]
    source = Path(args[0])
    flagged = args[args.index("--expect-flagged") + 1]
    files = args[args.index("--") + 1:]
    converter = source / "converter"
    roots = [converter / "lib", converter / "lib" / "read", converter / "lib" / "model", converter / "lib" / "write",
             converter / "cli", source / "include"]
    if not findings((source / "converter" / flagged).resolve(), roots):
        print(f"the check finds nothing in {flagged}, which includes a platform header")
        return 1
    bad = [f for name in files for f in findings((source / "converter" / name).resolve(), roots)]
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
