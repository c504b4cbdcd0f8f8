"""Traces BMP files: on disk, path to path, and in memory, bytes to bytes."""
from __future__ import annotations

import ctypes
import os
import sys
from typing import Union

import numpy as np

from ._errors import raise_failure
from ._library import LIBRARY, text
from ._status import Status
from ._tracer import DEFAULT_MAX_MEMORY, DEFAULT_MAX_PIXELS, tracer

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
BytesLike = Union[bytes, bytearray, memoryview]

# Failures that concern the output file, so that the error names it.
OUTPUT_PROBLEMS = {Status.CANNOT_WRITE, Status.OUTPUT_EXISTS, Status.SAME_FILE}
# enum bmptrace_overwrite: replace an existing output, but never the input
# itself; or keep it.
OVERWRITE_NOT_INPUT, OVERWRITE_NEVER = 1, 2


def _path_argument(path: PathLike, role: str) -> Union[bytes, str]:
    """A path as the library takes it: bytes on POSIX, text on Windows."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"bmptrace.trace: the {role} path must be a str, bytes or os.PathLike, "
                        f"got {type(path).__name__}")
    native = os.fsdecode(path) if sys.platform == "win32" else os.fsencode(path)
    if (b"\0" if isinstance(native, bytes) else "\0") in native:
        raise ValueError(f"bmptrace.trace: the {role} path has an embedded null character")
    return native


def trace(input_path: PathLike, output_path: PathLike, *, overwrite: bool = False, threads: int = 1,
          max_pixels: int = DEFAULT_MAX_PIXELS, max_memory: int = DEFAULT_MAX_MEMORY) -> None:
    """Traces the BMP file at ``input_path`` into a BMP file at
    ``output_path``, the same bytes as the ``bmptrace`` tool writes.

    The output appears complete or not at all. An existing output is kept,
    as the tool keeps it, and OutputExistsError (also a FileExistsError)
    raised; ``overwrite=True`` replaces it. The input itself is never
    replaced (TraceError, ``Status.SAME_FILE``). ``threads`` is the most
    threads the trace may use (0: one per processor); ``max_pixels`` and
    ``max_memory`` refuse a larger picture (``Status.TOO_MANY_PIXELS``) or a
    trace that would hold more memory (``Status.MEMORY_LIMIT``) before any
    pixel is read; 0 is no limit. On any failure the output is not touched,
    and TraceError says why; InputNotFoundError (also a FileNotFoundError)
    when the input does not exist.
    """
    source = _path_argument(input_path, "input")
    target = _path_argument(output_path, "output")
    own = tracer("bmptrace.trace", threads, max_pixels, max_memory)
    own.set_overwrite(OVERWRITE_NOT_INPUT if overwrite else OVERWRITE_NEVER)
    status = LIBRARY.bmptrace_trace_file(own.handle, source, target)
    if status != 0:
        concerned = output_path if status in OUTPUT_PROBLEMS else input_path
        own.check(status, os.fsdecode(concerned))


def trace_bytes(bmp: BytesLike, *, threads: int = 1, max_pixels: int = DEFAULT_MAX_PIXELS,
                max_memory: int = DEFAULT_MAX_MEMORY) -> bytes:
    """The edge drawing of the BMP file held in ``bmp`` (any bytes-like
    object), as the bytes of a BMP file: the same bytes as ``trace`` writes
    for that file. ``threads``, ``max_pixels`` and ``max_memory`` as for
    ``trace``. Raises TraceError when the library refuses the file."""
    if isinstance(bmp, str):
        raise TypeError("bmptrace.trace_bytes: expected a bytes-like object, got str")
    try:
        data = np.frombuffer(bmp, dtype=np.uint8)
    except (TypeError, ValueError, BufferError):
        try:
            data = np.frombuffer(bytes(memoryview(bmp)), dtype=np.uint8)
        except TypeError:
            raise TypeError(f"bmptrace.trace_bytes: expected a bytes-like object, got {type(bmp).__name__}") from None
    own = tracer("bmptrace.trace_bytes", threads, max_pixels, max_memory)
    if _new_bytes is None:
        output = ctypes.c_void_p()
        size = ctypes.c_size_t()
        own.check(LIBRARY.bmptrace_trace_memory(own.handle, data.ctypes.data, data.size, ctypes.byref(output),
                                                ctypes.byref(size)))
        try:
            return ctypes.string_at(output.value, size.value)
        finally:
            LIBRARY.bmptrace_free(output)
    # The drawing is traced straight into the bytes object returned, so that
    # the call holds the output once, as the library's own memory path does:
    # first the size (the file refused from its header as the trace would
    # refuse it), then a block of that size, which counts against max_memory
    # as the block the library would take for itself.
    needed = ctypes.c_size_t()
    nothing = ctypes.c_char()  # a block of no bytes: the library says the size it needs
    status = LIBRARY.bmptrace_trace_memory_into(own.handle, data.ctypes.data, data.size, ctypes.byref(nothing), 0,
                                                ctypes.byref(needed))
    if status != Status.BUFFER_TOO_SMALL:
        own.check(status)
    if max_memory:
        if needed.value >= max_memory:
            raise_failure(Status.MEMORY_LIMIT, text(LIBRARY.bmptrace_strerror(Status.MEMORY_LIMIT)))
        own.set_limits(max_pixels, max_memory - needed.value)
    traced = _new_bytes(None, needed.value)
    written = ctypes.c_size_t()
    own.check(LIBRARY.bmptrace_trace_memory_into(own.handle, data.ctypes.data, data.size, _bytes_address(traced),
                                                 needed.value, ctypes.byref(written)))
    return traced


# A bytes object of a given size whose bytes are filled before anything else
# sees it (the interpreter's own way of building one); None where the
# interpreter does not offer it, and trace_bytes then copies the library's
# block instead.
try:
    _new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
    _new_bytes.restype = ctypes.py_object
    _new_bytes.argtypes = (ctypes.c_void_p, ctypes.c_ssize_t)
    _bytes_address = ctypes.pythonapi.PyBytes_AsString
    _bytes_address.restype = ctypes.c_void_p
    _bytes_address.argtypes = (ctypes.py_object,)
except (AttributeError, OSError):
    _new_bytes = None
