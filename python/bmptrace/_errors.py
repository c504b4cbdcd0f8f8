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


class _SystemTraceError(TraceError, OSError):
    """A TraceError that is also the OSError of ``system_errno``."""

    system_errno = 0

    def __init__(self, code: int, reason: str, filename: Optional[str] = None) -> None:
        OSError.__init__(self, self.system_errno, os.strerror(self.system_errno), filename)
        self.code = code
        self.reason = reason

    def __str__(self) -> str:
        return TraceError.__str__(self)


class InputNotFoundError(_SystemTraceError, FileNotFoundError):
    """The input file does not exist: a TraceError that ``except
    FileNotFoundError`` (or ``OSError``) catches too, with ``errno`` ENOENT."""

    system_errno = errno.ENOENT


class OutputExistsError(_SystemTraceError, FileExistsError):
    """The output exists and the call was told to keep it: a TraceError that
    ``except FileExistsError`` catches too, with ``errno`` EEXIST."""

    system_errno = errno.EEXIST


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
