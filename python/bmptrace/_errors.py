"""The exceptions of the package: a TraceError for every failure the library
reports, with subclasses that are also a FileNotFoundError (a missing input)
and a FileExistsError (an output kept)."""
from __future__ import annotations

import errno
import os
from typing import Optional

from ._library import LIBRARY, text

# The status codes of bmptrace.h that Python code meets by name.
CANNOT_OPEN = 1
OUTPUT_EXISTS = 24


class TraceError(Exception):
    """A trace that the library refused or could not finish.

    ``code`` is the library's status code (``enum bmptrace_status`` in
    ``bmptrace.h``), ``reason`` the library's words for it, as the tool prints
    them ("unsupported compression 1", "cannot open (No such file or
    directory)"), and ``filename`` the file concerned, or None.
    """

    def __init__(self, code: int, reason: str, filename: Optional[str] = None) -> None:
        super().__init__(code, reason, filename)
        self.code = code
        self.reason = reason
        self.filename = filename

    def __str__(self) -> str:
        return f"{self.filename}: {self.reason}" if self.filename is not None else self.reason


class InputNotFoundError(TraceError, FileNotFoundError):
    """The input file does not exist: a TraceError that ``except
    FileNotFoundError`` (or ``OSError``) catches too, with ``errno`` ENOENT."""

    def __init__(self, code: int, reason: str, filename: Optional[str] = None) -> None:
        FileNotFoundError.__init__(self, errno.ENOENT, os.strerror(errno.ENOENT), filename)
        self.code = code
        self.reason = reason

    def __str__(self) -> str:
        return TraceError.__str__(self)


class OutputExistsError(TraceError, FileExistsError):
    """The output exists and the call was told to keep it: a TraceError that
    ``except FileExistsError`` catches too, with ``errno`` EEXIST."""

    def __init__(self, code: int, reason: str, filename: Optional[str] = None) -> None:
        FileExistsError.__init__(self, errno.EEXIST, os.strerror(errno.EEXIST), filename)
        self.code = code
        self.reason = reason

    def __str__(self) -> str:
        return TraceError.__str__(self)


def raise_failure(code: int, reason: str, filename: Optional[str] = None) -> None:
    """Raises the exception for a failed call: the library's code and reason."""
    if code == CANNOT_OPEN and reason == f"cannot open ({os.strerror(errno.ENOENT)})":
        raise InputNotFoundError(code, reason, filename)
    if code == OUTPUT_EXISTS:
        raise OutputExistsError(code, reason, filename)
    raise TraceError(code, reason, filename)


def reason_of(code: int) -> str:
    """The library's words for a status code."""
    return text(LIBRARY.bmptrace_strerror(code))
