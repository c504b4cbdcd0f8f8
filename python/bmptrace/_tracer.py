"""One tracer per thread: the library's working state, kept from one trace to
the next, and never shared between threads."""
from __future__ import annotations

import threading

from ._library import LIBRARY, text
from ._errors import raise_failure


class Tracer:
    """Owns one bmptrace_tracer and releases it when dropped."""

    def __init__(self) -> None:
        self.handle = LIBRARY.bmptrace_create()
        if not self.handle:
            raise MemoryError("bmptrace: no memory for a tracer")
        self.threads = 1
        self.overwrite = 0  # BMPTRACE_OVERWRITE_ANY, the library's default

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

    def check(self, status: int, filename: "str | None" = None) -> None:
        """Raises the failure of the tracer's last call, if it failed."""
        if status != 0:
            raise_failure(status, text(LIBRARY.bmptrace_message(self.handle)), filename)


_local = threading.local()


def tracer() -> Tracer:
    """The calling thread's tracer, made on its first trace."""
    own = getattr(_local, "tracer", None)
    if own is None:
        own = _local.tracer = Tracer()
    return own
