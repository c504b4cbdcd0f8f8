/*
 * bmptrace: turns a BMP picture into a drawing of its edges.
 *
 * A trace reads a BMP picture (1, 4, 8, 16, 24 or 32 bits per pixel,
 * uncompressed; 16 bits also with bit-field masks), reduces every pixel to
 * its luminance, runs a 5 x 5 Gaussian smoothing, gradients, non-maximum
 * suppression and a double threshold, and writes the edge drawing: a BMP
 * picture of the same width, height and depth, edges black, the rest white,
 * the outermost pixels in the grey of the input. The same input gives the
 * same bytes on every machine.
 *
 * Two interfaces:
 *
 * - BMPTrace, the original one-call function: two UTF-16 paths, result
 *   always 0, nothing reported.
 *
 * - The bmptrace_ functions: a tracer object per thread, files with paths of
 *   any length, BMP files in memory and pixel arrays, and a status code from
 *   every call (BMPTRACE_OK, 0, on success; bmptrace_strerror says what any
 *   other code means).
 *
 * Neither shows, logs or throws anything, and neither raises a signal in the
 * calling process. A tracer is used by one thread at a time; any number of
 * threads may trace at once, each with its own tracer. BMPTrace may be called
 * from several threads at once: its calls run one after the other.
 */
#ifndef BMPTRACE_H
#define BMPTRACE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define BMPTRACE_CALL __stdcall
typedef wchar_t BMPTraceChar;
/* Paths of the bmptrace_ functions: UTF-16, opened through the wide file
 * calls, so no code page is involved. */
typedef wchar_t bmptrace_path_char;
#else
#define BMPTRACE_CALL
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t BMPTraceChar;
/* Paths of the bmptrace_ functions: the system's file names (UTF-8). */
typedef char bmptrace_path_char;
#endif

#if defined(_WIN32)
#if defined(BMPTRACE_BUILDING)
#define BMPTRACE_API /* the .def file exports it, by its plain name on 32-bit x86 too */
#else
#define BMPTRACE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define BMPTRACE_API __attribute__((visibility("default")))
#else
#define BMPTRACE_API
#endif

/* The package version: 1.1.0. (The Windows DLL's version record keeps the
 * file and product version 1.0.0.1 of the original library.) */
#define BMPTRACE_VERSION_MAJOR 1
#define BMPTRACE_VERSION_MINOR 1
#define BMPTRACE_VERSION_PATCH 0
#define BMPTRACE_VERSION_STRING "1.1.0"
#define BMPTRACE_VERSION_NUMBER \
  (BMPTRACE_VERSION_MAJOR * 10000 + BMPTRACE_VERSION_MINOR * 100 + BMPTRACE_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * BMPTrace: reads the BMP file at inputPath and writes its edge drawing to
 * outputPath. Paths are zero-terminated UTF-16 strings, converted to the
 * platform's narrow file names (on Windows the active code page; a path with
 * a character the code page lacks is refused); each narrow form must fit in
 * 200 bytes with its terminating zero, or the call does nothing. A null path
 * does nothing.
 *
 * The call runs on the caller's thread, starts no thread and always returns
 * 0: a file that cannot be read leaves outputPath untouched, and the output
 * appears complete or not at all, an existing file being replaced as by
 * bmptrace_trace_file (even when it is the input itself). Concurrent calls
 * are safe: they run one at a time.
 */
BMPTRACE_API int32_t BMPTRACE_CALL BMPTrace(const BMPTraceChar* inputPath, const BMPTraceChar* outputPath);

/* Status codes. Every bmptrace_ function that can fail returns one. */
enum bmptrace_status {
  BMPTRACE_OK = 0,
  /* The input file. */
  BMPTRACE_E_CANNOT_OPEN = 1,            /* the input does not open */
  BMPTRACE_E_NOT_BMP = 2,                /* it does not start with "BM" */
  BMPTRACE_E_HEADER_CUT_SHORT = 3,       /* it ends inside its 54 header bytes */
  BMPTRACE_E_UNSUPPORTED_COMPRESSION = 4,/* run-length encoded, JPEG or PNG data, ... */
  BMPTRACE_E_BIT_FIELDS_DEPTH = 5,       /* bit-field masks at a depth other than 16 */
  BMPTRACE_E_UNSUPPORTED_BIT_COUNT = 6,  /* a depth other than 1, 4, 8, 16, 24, 32 */
  BMPTRACE_E_INVALID_WIDTH = 7,          /* width 0 or negative */
  BMPTRACE_E_TOP_DOWN = 8,               /* negative height: top-down rows */
  BMPTRACE_E_INVALID_HEIGHT = 9,         /* height 0 */
  /* Resources. */
  BMPTRACE_E_OUT_OF_MEMORY = 10,         /* the trace would not fit in memory */
  BMPTRACE_E_PICTURE_TOO_LARGE = 11,     /* the picture cannot be stored as a BMP file */
  /* The output. */
  BMPTRACE_E_CANNOT_WRITE = 12,          /* the output cannot be created or written */
  /* Arguments. */
  BMPTRACE_E_PATH_TOO_LONG = 13,         /* reserved: a path too long is "cannot open" or "cannot write" */
  BMPTRACE_E_NULL_ARGUMENT = 14,         /* a null pointer where one is needed */
  BMPTRACE_E_INVALID_SIZE = 15,          /* a width, height or byte count of 0 or less */
  BMPTRACE_E_STRIDE_TOO_SMALL = 16,      /* a row stride shorter than a row */
  BMPTRACE_E_BUFFER_TOO_SMALL = 17,      /* an output buffer shorter than the output */
  BMPTRACE_E_SIZE_OVERFLOW = 18,         /* sizes whose product does not fit in memory's addresses */
  BMPTRACE_E_INVALID_FORMAT = 19,        /* an unknown pixel format */
  BMPTRACE_E_INVALID_PATH = 20,          /* a path that is not valid UTF-8 or UTF-16 */
  BMPTRACE_E_CANNOT_READ = 21,           /* reading the input failed (an I/O error) */
  BMPTRACE_E_TOO_MANY_PIXELS = 22,       /* more pixels than the tracer's limit */
  BMPTRACE_E_MEMORY_LIMIT = 23,          /* the trace would pass the tracer's memory limit */
  BMPTRACE_E_OUTPUT_EXISTS = 24,         /* the output exists and may not be replaced */
  BMPTRACE_E_SAME_FILE = 25,             /* the output is the input itself */
  BMPTRACE_E_INVALID_ARGUMENT = 26       /* another argument out of its range */
};

/* The reason for a status code in words ("not a BMP file"); "unknown status"
 * for a code not listed above. The text is static. */
BMPTRACE_API const char* bmptrace_strerror(int status);

/* The package version as text ("1.1.0") and as BMPTRACE_VERSION_NUMBER
 * (10100), of the library actually loaded. */
BMPTRACE_API const char* bmptrace_version(void);
BMPTRACE_API uint32_t bmptrace_version_number(void);

/* A tracer: the working state of traces, reused from one to the next. */
typedef struct bmptrace_tracer bmptrace_tracer;

/* A new tracer, or null when memory runs out. */
BMPTRACE_API bmptrace_tracer* bmptrace_create(void);
/* Releases a tracer and all it holds; null is ignored. */
BMPTRACE_API void bmptrace_destroy(bmptrace_tracer* tracer);

/* The reason for the tracer's last failure, in the words the tool prints,
 * with the details where there are some ("invalid width -127", "cannot open
 * (No such file or directory)"); "success" after a successful call. Valid
 * until the next call with this tracer. */
BMPTRACE_API const char* bmptrace_message(const bmptrace_tracer* tracer);

/* The most threads one trace may use; 1, the default, starts no thread.
 * The output bytes do not depend on it. The tracer's threads start with its
 * first trace on more than one and end with bmptrace_destroy; where the
 * system gives fewer, the trace runs on those it gets (at most 256).
 * BMPTRACE_E_INVALID_ARGUMENT for 0. */
BMPTRACE_API int bmptrace_set_threads(bmptrace_tracer* tracer, uint32_t threads);

/* Limits of the tracer's traces, so that a file from a stranger cannot take
 * the machine: a picture of more than maxPixels pixels (width x height, or
 * the pixels its stored rows hold, their padding included, where those are
 * more) is refused with BMPTRACE_E_TOO_MANY_PIXELS, and one whose trace would
 * hold more than maxMemory bytes at once (every buffer of the trace, those of
 * each thread included: about 1 byte a pixel, and for bmptrace_trace_memory
 * also its output) with BMPTRACE_E_MEMORY_LIMIT, both from the header, before
 * any pixel memory is taken. 0 means no limit. A new tracer has the defaults below, which no
 * ordinary photograph reaches (268 million pixels, e.g. 16384 x 16384; 4 GiB);
 * BMPTrace has no limits. Whatever the limits, a trace that the system could
 * not give the memory for now (its available memory and free swap, the
 * process's own limits) is refused with BMPTRACE_E_OUT_OF_MEMORY. */
#define BMPTRACE_DEFAULT_MAX_PIXELS UINT64_C(268435456)
#define BMPTRACE_DEFAULT_MAX_MEMORY UINT64_C(4294967296)
BMPTRACE_API int bmptrace_set_limits(bmptrace_tracer* tracer, uint64_t maxPixels, uint64_t maxMemory);

/* What bmptrace_trace_file does with an output file that exists already. */
enum bmptrace_overwrite {
  BMPTRACE_OVERWRITE_ANY = 0,       /* replace it, even the input file itself (the default) */
  BMPTRACE_OVERWRITE_NOT_INPUT = 1, /* replace it, but not the input file: BMPTRACE_E_SAME_FILE */
  BMPTRACE_OVERWRITE_NEVER = 2      /* keep it: BMPTRACE_E_OUTPUT_EXISTS (BMPTRACE_E_SAME_FILE for the input) */
};

/* Sets the tracer's rule for existing outputs; BMPTRACE_E_INVALID_ARGUMENT
 * for a value not listed above. With BMPTRACE_OVERWRITE_NEVER an output that
 * appears while the trace runs is not replaced either. A device or a pipe
 * (/dev/null, a FIFO) is written to, not replaced, under every rule. */
BMPTRACE_API int bmptrace_set_overwrite(bmptrace_tracer* tracer, int overwrite);

/* Traces the BMP file at inputPath into a BMP file at outputPath. Paths may
 * be of any length. The output appears complete or not at all: the picture
 * is written to a temporary file in the output's folder (named
 * ".NAME.XXXXXXXX.tmp"), which takes the output's name only once it is
 * complete, so that an existing file is replaced at once, keeping its
 * permission bits, and stays as it was on any failure. A symbolic link keeps
 * pointing where it pointed: the file it names is replaced; but a link that
 * the system would not follow for this process (in a sticky folder that
 * anyone may write to, owned neither by the process's user nor by the
 * folder's owner) is not followed: BMPTRACE_E_CANNOT_WRITE, "cannot write
 * (Permission denied)". A device or a pipe is written directly. The library installs no signal handler: a
 * process killed in the middle may leave the temporary file behind. */
BMPTRACE_API int bmptrace_trace_file(bmptrace_tracer* tracer, const bmptrace_path_char* inputPath,
                                     const bmptrace_path_char* outputPath);

/* Traces the BMP file held in the `size` bytes at `bmp` into a BMP file in
 * memory, of the same bytes as the file form. On success *output points to
 * the *outputSize bytes of the edge drawing, to be released with
 * bmptrace_free; on failure *output is null and *outputSize 0. */
BMPTRACE_API int bmptrace_trace_memory(bmptrace_tracer* tracer, const void* bmp, size_t size, void** output,
                                       size_t* outputSize);
/* Releases an output of bmptrace_trace_memory; null is ignored. */
BMPTRACE_API void bmptrace_free(void* output);

/* The size in bytes of the edge drawing of the BMP file held in the `size`
 * bytes at `bmp`, from its headers alone; a file that a new tracer (with the
 * default limits) would refuse is refused here with the same status. */
BMPTRACE_API int bmptrace_output_size(const void* bmp, size_t size, size_t* outputSize);

/* As bmptrace_trace_memory, into the caller's `capacity` bytes at `output`;
 * *outputSize is the size written, or the size needed when the status is
 * BMPTRACE_E_BUFFER_TOO_SMALL (nothing is then written). */
BMPTRACE_API int bmptrace_trace_memory_into(bmptrace_tracer* tracer, const void* bmp, size_t size, void* output,
                                            size_t capacity, size_t* outputSize);

/* Pixel formats of bmptrace_trace_pixels: the bytes of one pixel in memory. */
enum bmptrace_pixel_format {
  BMPTRACE_GRAY8 = 1, /* one grey byte */
  BMPTRACE_RGB24 = 2, /* red, green, blue */
  BMPTRACE_BGR24 = 3, /* blue, green, red */
  BMPTRACE_RGBA32 = 4,/* red, green, blue, alpha (ignored) */
  BMPTRACE_BGRA32 = 5 /* blue, green, red, alpha (ignored) */
};

/* Traces a picture of width x height pixels of `format`, its rows top to
 * bottom `stride` bytes apart from `pixels`, into an 8-bit plane of the same
 * size, its rows `edgesStride` bytes apart from `edges`: each byte is the grey
 * that the BMP path writes for that pixel of a 24-bit BMP file holding these
 * pixels (0 edge, 255 no edge, the luminance on the outermost pixels). The
 * input and the output may not overlap. */
BMPTRACE_API int bmptrace_trace_pixels(bmptrace_tracer* tracer, const void* pixels, int32_t width, int32_t height,
                                       size_t stride, int format, uint8_t* edges, size_t edgesStride);

#ifdef __cplusplus
}
#endif

#endif /* BMPTRACE_H */
