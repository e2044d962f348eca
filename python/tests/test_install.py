"""The package as users install it: with pip into a virtual environment
that sees the system's packages, and with cmake --install; each copy loads
the library it carries and converts as the tree's package does."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import boxlift
from conftest import FIXTURES

PACKAGE = Path(__file__).resolve().parent.parent
CHECK = """
import sys, boxlift, pydoc
from pathlib import Path
data = boxlift.convert(Path(sys.argv[1]), to="json").data
print(boxlift._capi.library_path())
print(len(data))
sys.stdout.flush()
sys.stdout.buffer.write(data)
print(pydoc.render_doc(boxlift.convert, renderer=pydoc.plaintext))
"""


def installed_run(python: str, path: str = "") -> tuple[str, bytes, str]:
    """Where the installed copy (on `path`, if given) loads the library from,
    its JSON of a fixture and its help for convert."""
    source = FIXTURES / "sqlite-box" / "source.txt"
    env = {k: v for k, v in os.environ.items() if k not in ("BOXLIFT_LIBRARY", "PYTHONPATH")}
    if path:
        env["PYTHONPATH"] = path
    done = subprocess.run([python, "-c", CHECK, str(source)], capture_output=True, check=True, env=env, cwd="/")
    library, size, rest = done.stdout.split(b"\n", 2)
    return library.decode(), rest[:int(size)], rest[int(size):].decode()


def expected_json() -> bytes:
    return boxlift.convert(FIXTURES / "sqlite-box" / "source.txt", to="json").data


def test_pip_installs_into_a_virtual_environment(tmp_path):
    copy = tmp_path / "python"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    subprocess.run([str(venv / "bin" / "pip"), "install", "-q", "--no-index", "--no-build-isolation", str(copy)],
                   check=True, env={**os.environ, "BOXLIFT_LIBRARY": boxlift._capi.library_path()})
    library, data, help_text = installed_run(str(venv / "bin" / "python"))
    assert Path(library).is_relative_to(venv) and Path(library).parent.name == "boxlift"
    assert data == expected_json()
    assert "rows          \"auto\": one table row per record" in help_text
    done = subprocess.run([str(venv / "bin" / "boxlift-batch"), "--help"], capture_output=True, text=True)
    assert done.returncode == 0 and "--scheduler ADDRESS" in done.stdout


def test_cmake_installs_the_package_and_the_library(tmp_path):
    build = os.environ.get("BOXLIFT_BUILD_DIR")
    if not build:
        pytest.skip("BOXLIFT_BUILD_DIR names no build")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix", str(prefix)], check=True,
                   capture_output=True)
    [init] = prefix.rglob("boxlift/__init__.py")
    library, data, _ = installed_run(sys.executable, str(init.parent.parent))
    assert (Path(library).parent, data) == (init.parent, expected_json())
    assert (prefix / "bin" / "boxlift-batch").is_file()
