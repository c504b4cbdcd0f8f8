"""The library's statuses (made by python/make_status.py from
src/platform/status_list.h: do not edit)."""
import enum


class Status(enum.IntEnum):
    """A status of the library: ``Status.OK`` (0) on success, and one member
    for each reason a call fails (``BMPTRACE_E_NOT_BMP`` of bmptrace.h is
    ``Status.NOT_BMP``). ``TraceError.code`` is one of them."""

    OK = 0
    """success"""
    CANNOT_OPEN = 1
    """cannot open"""
    NOT_BMP = 2
    """not a BMP file"""
    HEADER_CUT_SHORT = 3
    """header cut short"""
    UNSUPPORTED_COMPRESSION = 4
    """unsupported compression"""
    BIT_FIELDS_DEPTH = 5
    """bit-field masks are supported at 16 bits per pixel only"""
    UNSUPPORTED_BIT_COUNT = 6
    """unsupported bit count"""
    INVALID_WIDTH = 7
    """invalid width"""
    TOP_DOWN = 8
    """top-down pictures are not supported"""
    INVALID_HEIGHT = 9
    """invalid height"""
    OUT_OF_MEMORY = 10
    """out of memory"""
    PICTURE_TOO_LARGE = 11
    """picture too large"""
    CANNOT_WRITE = 12
    """cannot write"""
    PATH_TOO_LONG = 13
    """path too long"""
    NULL_ARGUMENT = 14
    """null argument"""
    INVALID_SIZE = 15
    """invalid size"""
    STRIDE_TOO_SMALL = 16
    """stride smaller than a row"""
    BUFFER_TOO_SMALL = 17
    """buffer too small"""
    SIZE_OVERFLOW = 18
    """sizes too large to multiply"""
    INVALID_FORMAT = 19
    """unknown pixel format"""
    INVALID_PATH = 20
    """invalid path"""
    CANNOT_READ = 21
    """cannot read"""
    TOO_MANY_PIXELS = 22
    """too many pixels"""
    MEMORY_LIMIT = 23
    """over the memory limit"""
    OUTPUT_EXISTS = 24
    """the output exists"""
    SAME_FILE = 25
    """the output is the input"""
    INVALID_ARGUMENT = 26
    """invalid argument"""
