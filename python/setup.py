"""Puts the converter library into the package: the one $BOXLIFT_LIBRARY
names (a built libboxlift.so), else one built here with CMake from the
repository this folder belongs to.

    pip install --no-index --no-build-isolation ./python
"""

import os
import shutil
import subprocess
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent


def built_library(build_temp: Path) -> Path:
    named = os.environ.get("BOXLIFT_LIBRARY")
    if named:
        return Path(named).resolve()
    repository = HERE.parent
    if not (repository / "include" / "boxlift" / "boxlift_c.h").is_file():
        raise SystemExit("boxlift: set BOXLIFT_LIBRARY to a built libboxlift.so, or build from the repository")
    build = build_temp / "library"
    subprocess.check_call(["cmake", "-S", str(repository), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                           "-DBOXLIFT_BUILD_TESTS=OFF", "-DBOXLIFT_BUILD_SHELL=OFF"])
    subprocess.check_call(["cmake", "--build", str(build), "--target", "boxlift_shared", "-j",
                           str(os.cpu_count() or 1)])
    return (build / "converter" / "libboxlift.so").resolve()


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = built_library(Path(self.get_finalized_command("build").build_temp))
        target = Path(self.build_lib) / "boxlift"
        target.mkdir(parents=True, exist_ok=True)
        for old in target.glob("libboxlift.so*"):
            old.unlink()
        shutil.copyfile(library, target / "libboxlift.so.1")


class WithLibrary(Distribution):
    """The package carries a compiled library: its wheel is for this platform."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=WithLibrary)
