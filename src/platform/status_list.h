// Every status of the library, once: its public name (after BMPTRACE_), its
// number, the name of its reason inside the library and the reason in words.
// The library's Problem enum and its texts are made from this list, the
// public enum of bmptrace.h is checked against it when the library compiles,
// and the Python package's Status is generated from it
// (python/make_status.py), so the four cannot drift apart.
//
// Each line is BMPTRACE_STATUS(name, number, problem, text); the includer
// defines BMPTRACE_STATUS. Numbers run from 0 without a gap, never reused.
//
// E_PATH_TOO_LONG is reserved: a path the system finds too long is reported
// as "cannot open" or "cannot write" with the system's reason.

BMPTRACE_STATUS(OK, 0, kNone, "success")
BMPTRACE_STATUS(E_CANNOT_OPEN, 1, kCannotOpen, "cannot open")
BMPTRACE_STATUS(E_NOT_BMP, 2, kNotBmp, "not a BMP file")
BMPTRACE_STATUS(E_HEADER_CUT_SHORT, 3, kHeaderCutShort, "header cut short")
BMPTRACE_STATUS(E_UNSUPPORTED_COMPRESSION, 4, kUnsupportedCompression, "unsupported compression")
BMPTRACE_STATUS(E_BIT_FIELDS_DEPTH, 5, kBitFieldsNotSixteenBits, "bit-field masks are supported at 16 bits per pixel only")
BMPTRACE_STATUS(E_UNSUPPORTED_BIT_COUNT, 6, kUnsupportedBitCount, "unsupported bit count")
BMPTRACE_STATUS(E_INVALID_WIDTH, 7, kInvalidWidth, "invalid width")
BMPTRACE_STATUS(E_TOP_DOWN, 8, kTopDown, "top-down pictures are not supported")
BMPTRACE_STATUS(E_INVALID_HEIGHT, 9, kInvalidHeight, "invalid height")
BMPTRACE_STATUS(E_OUT_OF_MEMORY, 10, kOutOfMemory, "out of memory")
BMPTRACE_STATUS(E_PICTURE_TOO_LARGE, 11, kPictureTooLarge, "picture too large")
BMPTRACE_STATUS(E_CANNOT_WRITE, 12, kCannotWrite, "cannot write")
BMPTRACE_STATUS(E_PATH_TOO_LONG, 13, kPathTooLong, "path too long")
BMPTRACE_STATUS(E_NULL_ARGUMENT, 14, kNullArgument, "null argument")
BMPTRACE_STATUS(E_INVALID_SIZE, 15, kInvalidSize, "invalid size")
BMPTRACE_STATUS(E_STRIDE_TOO_SMALL, 16, kStrideTooSmall, "stride smaller than a row")
BMPTRACE_STATUS(E_BUFFER_TOO_SMALL, 17, kBufferTooSmall, "buffer too small")
BMPTRACE_STATUS(E_SIZE_OVERFLOW, 18, kSizeOverflow, "sizes too large to multiply")
BMPTRACE_STATUS(E_INVALID_FORMAT, 19, kInvalidFormat, "unknown pixel format")
BMPTRACE_STATUS(E_INVALID_PATH, 20, kInvalidPath, "invalid path")
BMPTRACE_STATUS(E_CANNOT_READ, 21, kCannotRead, "cannot read")
BMPTRACE_STATUS(E_TOO_MANY_PIXELS, 22, kTooManyPixels, "too many pixels")
BMPTRACE_STATUS(E_MEMORY_LIMIT, 23, kMemoryLimit, "over the memory limit")
BMPTRACE_STATUS(E_OUTPUT_EXISTS, 24, kOutputExists, "the output exists")
BMPTRACE_STATUS(E_SAME_FILE, 25, kSameFile, "the output is the input")
BMPTRACE_STATUS(E_INVALID_ARGUMENT, 26, kInvalidArgument, "invalid argument")
