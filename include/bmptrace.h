/*
 * bmptrace: turns a BMP picture into a drawing of its edges.
 *
 * One call reads the BMP file at inputPath (1, 4, 8, 16, 24 or 32 bits per
 * pixel, uncompressed; 16 bits also with bit-field masks) and writes the edge
 * drawing, a BMP file of the same width, height and depth, to outputPath.
 * Paths are zero-terminated 16-bit wide strings (UTF-16), converted to the
 * platform's narrow file names; each narrow form must fit in 200 bytes with its
 * terminating zero, or the call does nothing.
 *
 * The call runs on the caller's thread, starts no thread, shows and logs
 * nothing and always returns 0: a file that cannot be read leaves outputPath
 * untouched, and an output that cannot be written completely is not left
 * behind. The library keeps one working state, so calls must not overlap.
 */
#ifndef BMPTRACE_H
#define BMPTRACE_H

#include <stdint.h>

#if defined(_WIN32)
#define BMPTRACE_CALL __stdcall
typedef wchar_t BMPTraceChar;
#else
#define BMPTRACE_CALL
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t BMPTraceChar;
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

#ifdef __cplusplus
extern "C" {
#endif

BMPTRACE_API int32_t BMPTRACE_CALL BMPTrace(const BMPTraceChar* inputPath, const BMPTraceChar* outputPath);

#ifdef __cplusplus
}
#endif

#endif /* BMPTRACE_H */
