"""The one module that talks to the converter library (libboxlift's C API).

Everything else in the package goes through `convert_bytes`, so that a later
binding (typed options, diagnostics as data) changes this file alone.

ctypes releases the GIL for the length of every foreign call, and the library
keeps no state between conversions but per-thread scratch memory, so several
threads may convert at once.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path

# The library's code for running out of memory (the program's exit code 15).
OUT_OF_MEMORY = 15

_library: ctypes.CDLL | None = None
_lock = threading.Lock()


def _candidates() -> list[str]:
    """Where the library is looked for, first found wins: $BOXLIFT_LIBRARY,
    the copy installed inside this package, then the system's libboxlift."""
    found = []
    named = os.environ.get("BOXLIFT_LIBRARY")
    if named:
        found.append(named)
    here = Path(__file__).resolve().parent
    found += [str(p) for p in sorted(here.glob("libboxlift.so*"))]
    found += [str(p) for p in sorted(here.glob("boxlift*.dll"))]
    system = ctypes.util.find_library("boxlift")
    if system:
        found.append(system)
    found.append("libboxlift.so.1")
    return found


def _load() -> ctypes.CDLL:
    global _library
    with _lock:
        if _library is not None:
            return _library
        errors = []
        for name in _candidates():
            try:
                lib = ctypes.CDLL(name)
                break
            except OSError as error:
                errors.append(f"{name}: {error}")
        else:
            raise ImportError("boxlift: the converter library libboxlift is not found (set BOXLIFT_LIBRARY "
                              "to its path): " + "; ".join(errors))
        lib.boxlift_convert.restype = ctypes.c_void_p
        lib.boxlift_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t,
                                        ctypes.c_char_p]
        # An older library lacks it; its pages have no title.
        if hasattr(lib, "boxlift_convert_titled"):
            lib.boxlift_convert_titled.restype = ctypes.c_void_p
            lib.boxlift_convert_titled.argtypes = lib.boxlift_convert.argtypes + [ctypes.c_char_p]
        lib.boxlift_result_output.restype = ctypes.c_void_p
        lib.boxlift_result_output.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]
        lib.boxlift_result_messages.restype = ctypes.c_char_p
        lib.boxlift_result_messages.argtypes = [ctypes.c_void_p]
        lib.boxlift_result_code.restype = ctypes.c_int
        lib.boxlift_result_code.argtypes = [ctypes.c_void_p]
        lib.boxlift_result_free.restype = None
        lib.boxlift_result_free.argtypes = [ctypes.c_void_p]
        _library = lib
        return lib


def library_path() -> str:
    """The file the library was loaded from (for messages and tests)."""
    return _load()._name


def convert_bytes(source: bytes, settings: bytes | None, options: list[str],
                  title: bytes | None = None) -> tuple[int, bytes, str]:
    """Converts `source` with the settings file's bytes (None: the library's
    own for the source's encoding), the program's option words and a page's
    title (UTF-8); returns the code, the output's bytes and the messages
    (UTF-8 text, one a line)."""
    lib = _load()
    words = " ".join(options).encode("ascii")
    settings_size = 0 if settings is None else len(settings)
    if title is not None and hasattr(lib, "boxlift_convert_titled"):
        result = lib.boxlift_convert_titled(source, len(source), settings, settings_size, words, title)
    else:
        result = lib.boxlift_convert(source, len(source), settings, settings_size, words)
    if not result:
        return OUT_OF_MEMORY, b"", "Error: out of memory!\n"
    try:
        size = ctypes.c_size_t(0)
        at = lib.boxlift_result_output(result, ctypes.byref(size))
        data = ctypes.string_at(at, size.value) if size.value else b""
        messages = (lib.boxlift_result_messages(result) or b"").decode("utf-8", "replace")
        code = lib.boxlift_result_code(result)
    finally:
        lib.boxlift_result_free(result)
    return code, data, messages
