"""Traces pixel arrays: numpy arrays and Pillow images, described to the
library by a pointer, a pixel format and a row stride."""
from __future__ import annotations

import operator
import sys
from typing import TYPE_CHECKING, Any, Tuple, Union

import numpy as np

from ._library import LIBRARY
from ._tracer import tracer

if TYPE_CHECKING:
    import PIL.Image

# What edges() traces: a numpy array or a Pillow image.
ImageLike = Union[np.ndarray, "PIL.Image.Image"]

# enum bmptrace_pixel_format of bmptrace.h
GRAY8, RGB24, BGR24, RGBA32, BGRA32 = 1, 2, 3, 4, 5
_FORMATS = {  # (channels, blue first) -> format
    (1, False): GRAY8, (1, True): GRAY8,
    (3, False): RGB24, (3, True): BGR24,
    (4, False): RGBA32, (4, True): BGRA32,
}
_LARGEST_SIDE = 2**31 - 1
_MOST_THREADS = 2**32 - 1
# Pillow modes traced as grey; every other mode but RGB and RGBA is traced as
# RGB. (Alpha is ignored, so LA is grey and P is RGB.)
_GREY_MODES = {"1", "L", "LA", "La", "I", "I;16", "I;16L", "I;16B", "I;16N", "F"}


def _pillow_image(image: Any) -> bool:
    module = sys.modules.get("PIL.Image")
    return module is not None and isinstance(image, module.Image)


def _pillow_array(image: Any) -> np.ndarray:
    """The pixels of a Pillow image as an L, RGB or RGBA array."""
    if image.mode not in ("L", "RGB", "RGBA"):
        image = image.convert("L" if image.mode in _GREY_MODES else "RGB")
    return np.asarray(image)


def _channels(array: np.ndarray) -> int:
    if array.dtype != np.uint8:
        raise TypeError(f"bmptrace.edges: expected an array of uint8, got dtype {array.dtype}")
    if array.ndim == 2:
        channels = 1
    elif array.ndim == 3 and array.shape[2] in (1, 3, 4):
        channels = array.shape[2]
    else:
        raise ValueError(
            "bmptrace.edges: expected an array of shape (height, width), (height, width, 3) or "
            f"(height, width, 4), got shape {array.shape}"
        )
    height, width = array.shape[:2]
    if height == 0 or width == 0:
        raise ValueError(f"bmptrace.edges: the image is empty (shape {array.shape})")
    if height > _LARGEST_SIDE or width > _LARGEST_SIDE:
        raise ValueError(f"bmptrace.edges: the image is too large (shape {array.shape})")
    return channels


def row_layout(array: np.ndarray, channels: int) -> Tuple[np.ndarray, int]:
    """The array and its row stride in bytes: the array itself when its rows
    are evenly spaced runs of adjacent pixels, top to bottom; otherwise (rows
    in reverse, pixels or channels apart) a C-contiguous copy."""
    height, width = array.shape[:2]
    row = width * channels
    strides = array.strides
    pixels_adjacent = width == 1 or strides[1] == channels
    channels_adjacent = channels == 1 or strides[2] == 1
    if pixels_adjacent and channels_adjacent:
        if height == 1:
            return array, row
        if strides[0] >= row:
            return array, strides[0]
    return np.ascontiguousarray(array), row


def edges(image: ImageLike, threads: int = 1, *, bgr: bool = False) -> np.ndarray:
    """The edge drawing of a picture, as a uint8 array of its height and width.

    ``image`` is a numpy array of uint8, of shape (height, width) for grey,
    (height, width, 3) for RGB or (height, width, 4) for RGBA (alpha is
    ignored), C-contiguous or any view whose rows are evenly spaced (a crop,
    every other row); or a Pillow image, traced as L, RGB or RGBA. ``bgr``
    says the array's colour channels are blue, green, red (OpenCV's order).

    Each byte of the result is what the BMP path writes for that pixel of a
    24-bit BMP file holding these pixels: 0 on an edge, 255 elsewhere, the
    pixel's grey on the outermost rows and columns. ``threads`` is the most
    threads the trace may use; the result does not depend on it. The GIL is
    released while the library traces, so threads of a pool trace at once.

    Raises TypeError for an array that is not uint8 (or an object that is no
    picture), ValueError for a shape that is no picture, and TraceError when
    the library refuses it (too large for the memory).
    """
    if _pillow_image(image):
        if bgr:
            raise ValueError("bmptrace.edges: bgr=True is for arrays; a Pillow image is RGB")
        array = _pillow_array(image)
    elif isinstance(image, np.ndarray):
        array = image
    else:
        raise TypeError(f"bmptrace.edges: expected a numpy array or a Pillow image, got {type(image).__name__}")
    channels = _channels(array)
    threads = operator.index(threads)
    if not 1 <= threads <= _MOST_THREADS:
        raise ValueError(f"bmptrace.edges: threads must be 1 or more, got {threads}")
    array, stride = row_layout(array, channels)
    height, width = array.shape[:2]
    result = np.empty((height, width), dtype=np.uint8)
    own = tracer()
    own.set_threads(threads)
    own.check(
        LIBRARY.bmptrace_trace_pixels(
            own.handle, array.ctypes.data, width, height, stride, _FORMATS[channels, bool(bgr)],
            result.ctypes.data, width,
        )
    )
    return result
