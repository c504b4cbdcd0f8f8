"""bmptrace: the exact edge drawing of a picture, from Python.

- ``edges(image)``: the edge drawing of a numpy array or a Pillow image, as
  a uint8 array;
- ``trace(input_path, output_path)``: a BMP file into a BMP file;
- ``trace_bytes(bmp)``: a BMP file in memory into the bytes of its drawing;
- ``bmptrace.dask.trace_files(inputs, output_dir)``: many files on a Dask
  cluster, on local paths or any fsspec storage.

Every call takes ``threads`` (0: one per processor), ``max_pixels`` and
``max_memory`` (0: no limit). Every failure raises ``TraceError`` with the
library's ``code`` (a ``Status``) and ``reason``. The calls release the GIL
while the library works, and each thread has a tracer of its own, so threads
trace at once.
"""
from ._library import LIBRARY as _LIBRARY, LIBRARY_PATH as library_path, text as _text
from ._status import Status
from ._errors import InputNotFoundError, OutputExistsError, TraceError
from ._tracer import DEFAULT_MAX_MEMORY, DEFAULT_MAX_PIXELS
from ._files import trace, trace_bytes
from ._pixels import edges

__version__: str = _text(_LIBRARY.bmptrace_version())
"""The version of the library loaded (bmptrace_version())."""

__all__ = ["edges", "trace", "trace_bytes", "Status", "TraceError", "InputNotFoundError", "OutputExistsError",
           "DEFAULT_MAX_PIXELS", "DEFAULT_MAX_MEMORY", "library_path", "__version__"]
