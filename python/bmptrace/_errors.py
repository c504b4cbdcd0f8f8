"""The exceptions of the package: a TraceError for every failure the library
reports, with subclasses, chosen by the status, that are also a
FileNotFoundError (a missing input) and a FileExistsError (an output kept)."""
from __future__ import annotations

import errno
import os
from typing import Optional, Union

from ._library import LIBRARY, text
from ._status import Status

# What the package says where the library's words name no way out.
OVERWRITE_HINT = "overwrite=True replaces it"


def status_of(code: int) -> Union[Status, int]:
    """The Status of a code; the number itself for one this package does not
    know (a newer library)."""
    try:
        return Status(code)
    except ValueError:
        return code


class TraceError(Exception):
    """A trace that the library refused or could not finish.

    ``code`` is the library's status, a ``bmptrace.Status`` (``Status.NOT_BMP``
    ...), ``reason`` the library's words for it, as the tool prints them
    ("unsupported compression 1", "cannot open (No such file or
    directory)"), and ``filename`` the file concerned, or None.
    """

    def __init__(self, code: int, reason: str, filename: Optional[str] = None) -> None:
        super().__init__(code, reason, filename)
        self.code = status_of(code)
        self.reason = reason
        self.filename = filename

    def __str__(self) -> str:
        return f"{self.filename}: {self.reason}" if self.filename is not None else self.reason


class _SystemTraceError(TraceError, OSError):
    """A TraceError that is also the OSError of ``system_errno``."""

    system_errno = 0

    def __init__(self, code: int, reason: str, filename: Optional[str] = None) -> None:
        OSError.__init__(self, self.system_errno, os.strerror(self.system_errno), filename)
        self.code = status_of(code)
        self.reason = reason

    def __str__(self) -> str:
        return TraceError.__str__(self)


class InputNotFoundError(_SystemTraceError, FileNotFoundError):
    """The input file does not exist (``Status.CANNOT_OPEN``): a TraceError
    that ``except FileNotFoundError`` (or ``OSError``) catches too, with
    ``errno`` ENOENT."""

    system_errno = errno.ENOENT


class OutputExistsError(_SystemTraceError, FileExistsError):
    """The output exists and the call was told to keep it
    (``Status.OUTPUT_EXISTS``): a TraceError that ``except FileExistsError``
    catches too, with ``errno`` EEXIST. Its message says how to replace it
    (``overwrite=True``)."""

    system_errno = errno.EEXIST

    def __str__(self) -> str:
        return f"{TraceError.__str__(self)} ({OVERWRITE_HINT})"


def _missing(path: Optional[str]) -> bool:
    """Whether nothing is at ``path``, as the system says (a dangling link
    included)."""
    if path is None:
        return False
    try:
        os.stat(path)
    except FileNotFoundError:
        return True
    except (OSError, ValueError):
        return False
    return False


def raise_failure(code: int, reason: str, filename: Optional[str] = None) -> None:
    """Raises the exception of a failed call, its class chosen by the status
    (and for an input that does not open, by whether it exists)."""
    if code == Status.OUTPUT_EXISTS:
        raise OutputExistsError(code, reason, filename)
    if code == Status.CANNOT_OPEN and _missing(filename):
        raise InputNotFoundError(code, reason, filename)
    raise TraceError(code, reason, filename)


def reason_of(code: int) -> str:
    """The library's words for a status code."""
    return text(LIBRARY.bmptrace_strerror(code))
