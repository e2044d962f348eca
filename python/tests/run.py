#!/usr/bin/env python3
"""Runs one group of the package's tests with pytest, as CTest does; exits
77 (skipped) when a module the group needs is missing.

    run.py tests/test_GROUP.py [pytest arguments...]
"""
import importlib
import sys
from pathlib import Path

NEEDS = {"test_batch": ["distributed", "psutil"], "test_install": ["ensurepip", "venv", "setuptools", "wheel"]}


def main() -> int:
    group = Path(sys.argv[1]).stem
    missing = []
    for module in NEEDS.get(group, []):
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(module)
    if missing:
        print(f"skipped: {group} needs {', '.join(missing)}")
        return 77
    import pytest

    return pytest.main(sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
