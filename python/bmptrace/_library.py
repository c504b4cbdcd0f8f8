"""Finds the bmptrace shared library and declares the C functions it exports.

The library is looked for, in this order:

1. the file named by the environment variable ``BMPTRACE_LIBRARY``;
2. a copy installed beside this module (``pip install`` puts one in the
   package, ``cmake --install`` records where it put the library);
3. the system's library (``ctypes.util.find_library("bmptrace")``).
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import List, Optional, Tuple

ENVIRONMENT_VARIABLE = "BMPTRACE_LIBRARY"

if sys.platform == "win32":
    # A 32-bit Python loads the 32-bit DLL, which has a name of its own.
    FILE_NAMES = ("bmptrace32.dll",) if ctypes.sizeof(ctypes.c_void_p) == 4 else ("bmptrace.dll",)
elif sys.platform == "darwin":
    FILE_NAMES = ("libbmptrace.1.dylib", "libbmptrace.dylib")
else:
    FILE_NAMES = ("libbmptrace.so.1", "libbmptrace.so")

# Paths of the bmptrace_ functions: the system's file names as bytes on POSIX,
# UTF-16 on Windows.
PathArgument = ctypes.c_wchar_p if sys.platform == "win32" else ctypes.c_char_p

_Tracer = ctypes.c_void_p
_Size = ctypes.c_size_t
_SizePointer = ctypes.POINTER(ctypes.c_size_t)

# name: (result type, argument types). Every call through ctypes.CDLL
# releases the GIL while the C function runs.
_PROTOTYPES = {
    "bmptrace_version": (ctypes.c_char_p, []),
    "bmptrace_version_number": (ctypes.c_uint32, []),
    "bmptrace_strerror": (ctypes.c_char_p, [ctypes.c_int]),
    "bmptrace_create": (_Tracer, []),
    "bmptrace_destroy": (None, [_Tracer]),
    "bmptrace_message": (ctypes.c_char_p, [_Tracer]),
    "bmptrace_set_threads": (ctypes.c_int, [_Tracer, ctypes.c_uint32]),
    "bmptrace_set_overwrite": (ctypes.c_int, [_Tracer, ctypes.c_int]),
    "bmptrace_set_limits": (ctypes.c_int, [_Tracer, ctypes.c_uint64, ctypes.c_uint64]),
    "bmptrace_trace_file": (ctypes.c_int, [_Tracer, PathArgument, PathArgument]),
    "bmptrace_trace_memory": (
        ctypes.c_int,
        [_Tracer, ctypes.c_void_p, _Size, ctypes.POINTER(ctypes.c_void_p), _SizePointer],
    ),
    "bmptrace_trace_memory_into": (
        ctypes.c_int,
        [_Tracer, ctypes.c_void_p, _Size, ctypes.c_void_p, _Size, _SizePointer],
    ),
    "bmptrace_free": (None, [ctypes.c_void_p]),
    "bmptrace_trace_pixels": (
        ctypes.c_int,
        [_Tracer, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, _Size, ctypes.c_int, ctypes.c_void_p, _Size],
    ),
}


def _installed_copies() -> List[Path]:
    """The library files beside this module: a copy in the package folder, or
    the library that ``cmake --install`` installed with the module."""
    here = Path(__file__).resolve().parent
    candidates = [here / name for name in FILE_NAMES]
    try:
        from . import _installed  # written by cmake --install
    except ImportError:
        pass
    else:
        candidates.append((here / _installed.LIBRARY).resolve())
    return [path for path in candidates if path.is_file()]


def _candidates() -> Tuple[List[str], bool]:
    """The library paths to try, and whether they were named explicitly."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        return [named], True
    paths = [str(path) for path in _installed_copies()]
    system = ctypes.util.find_library("bmptrace")
    if system:
        paths.append(system)
    return paths, False


def _declare(library: ctypes.CDLL, path: str) -> None:
    for name, (result, arguments) in _PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise ImportError(
                f"bmptrace: {path} has no {name}: the Python package needs the library's "
                "bmptrace_ interface (version 1.1 or later)"
            ) from None
        function.restype = result
        function.argtypes = arguments


def load() -> Tuple[ctypes.CDLL, str]:
    """Loads the library and returns it with the path it was loaded from."""
    paths, named = _candidates()
    problems = []
    for path in paths:
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            problems.append(f"{path}: {error}")
            if named:
                break
            continue
        _declare(library, path)
        return library, path
    if named:
        reason = f"{ENVIRONMENT_VARIABLE} names a library that does not load ({problems[0]})"
    elif problems:
        reason = "no library that loads: " + "; ".join(problems)
    else:
        reason = "the bmptrace library was not found"
    raise ImportError(
        f"bmptrace: {reason}. Set {ENVIRONMENT_VARIABLE} to the path of {FILE_NAMES[0]}, "
        "install the package with pip (it builds the library), or install the library "
        "(cmake --install) where the system finds it."
    )


LIBRARY, LIBRARY_PATH = load()


def text(value: Optional[bytes]) -> str:
    """A C string of the library as text."""
    return "" if value is None else value.decode("utf-8", "replace")
