"""The exceptions of the package: a TraceError for every failure the library
reports, and a subclass that is also a FileNotFoundError for a missing input."""
from __future__ import annotations

import errno
import os
from typing import Optional

from ._library import LIBRARY, text

# The status codes of bmptrace.h that Python code meets by name.
CANNOT_OPEN = 1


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


def raise_failure(code: int, reason: str, filename: Optional[str] = None) -> None:
    """Raises the exception for a failed call: the library's code and reason."""
    if code == CANNOT_OPEN and reason == f"cannot open ({os.strerror(errno.ENOENT)})":
        raise InputNotFoundError(code, reason, filename)
    raise TraceError(code, reason, filename)


def reason_of(code: int) -> str:
    """The library's words for a status code."""
    return text(LIBRARY.bmptrace_strerror(code))
