"""Traces pixel arrays: numpy arrays and Pillow images, described to the
library by a pointer, a pixel format and a row stride."""
from __future__ import annotations

import sys
from typing import Any, Optional, Tuple, Union

import numpy as np

from ._errors import TraceError, reason_of
from ._library import LIBRARY
from ._status import Status
from ._tracer import DEFAULT_MAX_MEMORY, DEFAULT_MAX_PIXELS, limit_argument, tracer

try:
    from PIL.Image import Image as PillowImage
except ImportError:  # without Pillow, edges() takes numpy arrays alone
    class PillowImage:  # type: ignore[no-redef]
        """Stands for Pillow's Image class where Pillow is not installed."""

# What edges() traces: a numpy array or a Pillow image.
ImageLike = Union[np.ndarray, PillowImage]

# enum bmptrace_pixel_format of bmptrace.h
GRAY8, RGB24, BGR24, RGBA32, BGRA32 = 1, 2, 3, 4, 5
_FORMATS = {  # (channels, blue first) -> format
    (1, False): GRAY8, (1, True): GRAY8,
    (3, False): RGB24, (3, True): BGR24,
    (4, False): RGBA32, (4, True): BGRA32,
}
_LARGEST_SIDE = 2**31 - 1
_CALLER = "bmptrace.edges"
# Pillow's modes of 16-bit greys, traced by their top 8 bits.
_SIXTEEN_BIT_MODES = {"I;16", "I;16L", "I;16B", "I;16N"}
# Other Pillow modes traced as grey; every other mode but RGB and RGBA is
# traced as RGB. (Alpha is ignored, so LA is grey and P is RGB.)
_GREY_MODES = {"1", "L", "LA", "La"}
_FLOAT_ADVICE = ("scale it to 0-255 and convert it to uint8 first, e.g. "
                 "np.clip(np.rint(values * 255), 0, 255).astype(np.uint8) for values from 0 to 1")


def _pillow_image(image: Any) -> bool:
    module = sys.modules.get("PIL.Image")
    return module is not None and isinstance(image, module.Image)


def _pillow_array(image: Any) -> np.ndarray:
    """The pixels of a Pillow image as an array that edges() takes: L, RGB or
    RGBA bytes, or 16-bit greys (I;16 and mode I of values 0 to 65535)."""
    mode = image.mode
    if mode == "F":
        raise TypeError(f"{_CALLER}: a Pillow image of mode F holds floating-point values; {_FLOAT_ADVICE} "
                        "(np.asarray(image))")
    if mode == "I":
        # 32-bit integers: Pillow's mode for 16-bit PNG files among others.
        values = np.asarray(image)
        low, high = int(values.min()), int(values.max())
        if low < 0 or high > 65535:
            raise ValueError(f"{_CALLER}: a Pillow image of mode I is traced as 16-bit grey, but its values run "
                             f"from {low} to {high}; scale them to 0-255 and convert the image to L first")
        return values.astype(np.uint16)
    if mode in _SIXTEEN_BIT_MODES:
        return np.asarray(image)
    if mode not in ("L", "RGB", "RGBA"):
        image = image.convert("L" if mode in _GREY_MODES else "RGB")
    return np.asarray(image)


def _shape_of(array: np.ndarray) -> Tuple[int, int, int]:
    """Height, width and channels of an array that holds a picture."""
    if array.ndim == 2:
        channels = 1
    elif array.ndim == 3 and array.shape[2] in (1, 3, 4):
        channels = array.shape[2]
    else:
        raise ValueError(
            f"{_CALLER}: expected an array of shape (height, width), (height, width, 3) or "
            f"(height, width, 4), got shape {array.shape}"
        )
    height, width = array.shape[:2]
    if height == 0 or width == 0:
        raise ValueError(f"{_CALLER}: the image is empty (shape {array.shape})")
    if height > _LARGEST_SIDE or width > _LARGEST_SIDE:
        raise ValueError(f"{_CALLER}: the image is too large (shape {array.shape})")
    return height, width, channels


def _check_dtype(array: np.ndarray) -> None:
    """uint8 is traced as it is and uint16 by its top 8 bits; every other
    dtype is refused, saying how to convert it."""
    dtype = array.dtype
    if dtype == np.uint8 or (dtype.kind == "u" and dtype.itemsize == 2):
        return
    if dtype.kind == "f":
        raise TypeError(f"{_CALLER}: expected an array of uint8 or uint16, got dtype {dtype} (floating point); "
                        f"{_FLOAT_ADVICE}")
    raise TypeError(f"{_CALLER}: expected an array of uint8 or uint16, got dtype {dtype}; convert it to uint8 "
                    "first (array.astype(np.uint8) once its values lie in 0-255)")


def row_layout(array: np.ndarray, channels: int) -> Optional[int]:
    """The row stride in bytes of an array of uint8 that the library can
    read where it lies: rows evenly spaced runs of adjacent pixels, top to
    bottom. None for any other layout (rows in reverse, pixels or channels
    apart), which must be copied first."""
    height, width = array.shape[:2]
    row = width * channels
    strides = array.strides
    pixels_adjacent = width == 1 or strides[1] == channels
    channels_adjacent = channels == 1 or strides[2] == 1
    if pixels_adjacent and channels_adjacent:
        if height == 1:
            return row
        if strides[0] >= row:
            return strides[0]
    return None


def _refuse(status: Status, detail: str) -> None:
    raise TraceError(status, f"{reason_of(status)} ({detail})")


def edges(image: ImageLike, threads: int = 1, *, bgr: bool = False, max_pixels: int = DEFAULT_MAX_PIXELS,
          max_memory: int = DEFAULT_MAX_MEMORY) -> np.ndarray:
    """The edge drawing of a picture, as a uint8 array of its height and width.

    ``image`` is a numpy array of shape (height, width) for grey, (height,
    width, 3) for RGB or (height, width, 4) for RGBA (alpha is ignored), of
    uint8, or of uint16, which is traced by the top 8 bits of each value
    (``value >> 8``); C-contiguous or any view. Or a Pillow image: 8-bit
    modes are traced as L, RGB or RGBA, the 16-bit grey modes (I;16 and its
    byte orders, and I, whose values must lie in 0-65535) by their top 8
    bits. Floating-point arrays and mode F are refused (TypeError), as there
    is no one scale for them. ``bgr`` says the array's colour channels are
    blue, green, red (OpenCV's order).

    Each byte of the result is what the BMP path writes for that pixel of a
    24-bit BMP file holding these pixels: 0 on an edge, 255 elsewhere, the
    pixel's grey on the outermost rows and columns. ``threads`` is the most
    threads the trace may use (0: one per processor); the result does not
    depend on it. ``max_pixels`` and ``max_memory`` (0: no limit) refuse a
    larger picture, or a trace that would hold more memory, with TraceError
    (``Status.TOO_MANY_PIXELS``, ``Status.MEMORY_LIMIT``), checked on the
    image's shape before anything is copied: a view that is not laid out in
    evenly spaced rows, and a uint16 array, are copied first, and the copy
    counts. The GIL is released while the library traces, so threads of a
    pool trace at once.

    Raises TypeError for an array of another dtype (or an object that is no
    picture), ValueError for a shape that is no picture, and TraceError when
    the library refuses it.
    """
    max_pixels = limit_argument(max_pixels, "max_pixels", _CALLER)
    max_memory = limit_argument(max_memory, "max_memory", _CALLER)
    if _pillow_image(image):
        if bgr:
            raise ValueError(f"{_CALLER}: bgr=True is for arrays; a Pillow image is RGB")
        width, height = image.size
        if max_pixels != 0 and width * height > max_pixels:
            _refuse(Status.TOO_MANY_PIXELS, f"{width} x {height}, more than max_pixels={max_pixels}")
        array = _pillow_array(image)
    elif isinstance(image, np.ndarray):
        array = image
    else:
        raise TypeError(f"{_CALLER}: expected a numpy array or a Pillow image, got {type(image).__name__}")
    _check_dtype(array)
    height, width, channels = _shape_of(array)
    if max_pixels != 0 and width * height > max_pixels:
        _refuse(Status.TOO_MANY_PIXELS, f"{width} x {height}, more than max_pixels={max_pixels}")
    stride = row_layout(array, channels) if array.dtype == np.uint8 else None
    if stride is None:
        # A copy of uint8 pixels in C order: checked against the memory limit
        # before it is made.
        copy_bytes = height * width * channels
        if max_memory != 0 and copy_bytes > max_memory:
            _refuse(Status.MEMORY_LIMIT, f"a copy of {copy_bytes} bytes first, more than max_memory={max_memory}")
        copy = np.empty(array.shape, dtype=np.uint8)
        if array.dtype == np.uint8:
            copy[...] = array
        else:
            np.right_shift(array, 8, out=copy, casting="unsafe")
        array, stride = copy, width * channels
    result = np.empty((height, width), dtype=np.uint8)
    own = tracer(_CALLER, threads, max_pixels, max_memory)
    own.check(
        LIBRARY.bmptrace_trace_pixels(
            own.handle, array.ctypes.data, width, height, stride, _FORMATS[channels, bool(bgr)],
            result.ctypes.data, width,
        )
    )
    return result
