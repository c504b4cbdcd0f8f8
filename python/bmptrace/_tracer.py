"""One tracer per thread: the library's working state, kept from one trace to
the next, and never shared between threads; and the settings every call
takes (threads and limits), checked and passed on to it."""
from __future__ import annotations

import operator
import os
import threading
from typing import Optional

from ._library import LIBRARY, text
from ._errors import raise_failure

# The library's default limits (BMPTRACE_DEFAULT_MAX_PIXELS and
# BMPTRACE_DEFAULT_MAX_MEMORY of bmptrace.h): no ordinary photograph reaches
# them. 0 means no limit.
DEFAULT_MAX_PIXELS = 268435456
DEFAULT_MAX_MEMORY = 4294967296

_MOST_THREADS = 2**32 - 1
_LARGEST_LIMIT = 2**64 - 1


def processors() -> int:
    """The processors this process may run on (its CPU affinity), which is
    what threads=0 stands for."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def threads_argument(threads: int, caller: str) -> int:
    """The number of threads a call asks for: 0 is one per processor."""
    threads = operator.index(threads)
    if threads == 0:
        return min(processors(), _MOST_THREADS)
    if not 1 <= threads <= _MOST_THREADS:
        raise ValueError(f"{caller}: threads must be 0 (one per processor) or more, got {threads}")
    return threads


def limit_argument(value: int, name: str, caller: str) -> int:
    value = operator.index(value)
    if not 0 <= value <= _LARGEST_LIMIT:
        raise ValueError(f"{caller}: {name} must be 0 (no limit) or more, got {value}")
    return value


class Tracer:
    """Owns one bmptrace_tracer and releases it when dropped."""

    def __init__(self) -> None:
        self.handle = LIBRARY.bmptrace_create()
        if not self.handle:
            raise MemoryError("bmptrace: no memory for a tracer")
        self.threads = 1
        self.overwrite = 0  # BMPTRACE_OVERWRITE_ANY, the library's default
        self.limits = (DEFAULT_MAX_PIXELS, DEFAULT_MAX_MEMORY)

    def __del__(self) -> None:
        handle, self.handle = getattr(self, "handle", None), None
        if handle:
            try:
                LIBRARY.bmptrace_destroy(handle)
            except Exception:  # late in the interpreter's shutdown ctypes may be gone
                pass

    def set_threads(self, threads: int) -> None:
        if threads != self.threads:
            self.check(LIBRARY.bmptrace_set_threads(self.handle, threads))
            self.threads = threads

    def set_overwrite(self, rule: int) -> None:
        if rule != self.overwrite:
            self.check(LIBRARY.bmptrace_set_overwrite(self.handle, rule))
            self.overwrite = rule

    def set_limits(self, max_pixels: int, max_memory: int) -> None:
        if (max_pixels, max_memory) != self.limits:
            self.check(LIBRARY.bmptrace_set_limits(self.handle, max_pixels, max_memory))
            self.limits = (max_pixels, max_memory)

    def check(self, status: int, filename: Optional[str] = None) -> None:
        """Raises the failure of the tracer's last call, if it failed."""
        if status != 0:
            raise_failure(status, text(LIBRARY.bmptrace_message(self.handle)), filename)


_local = threading.local()


def tracer(caller: str, threads: int, max_pixels: int, max_memory: int) -> Tracer:
    """The calling thread's tracer (made on its first trace), set to the
    call's threads and limits, which are checked first."""
    threads = threads_argument(threads, caller)
    limits = (limit_argument(max_pixels, "max_pixels", caller), limit_argument(max_memory, "max_memory", caller))
    own = getattr(_local, "tracer", None)
    if own is None:
        own = _local.tracer = Tracer()
    own.set_threads(threads)
    own.set_limits(*limits)
    return own
