// Conversion of the host's wide-character paths. Wide paths are
// zero-terminated UTF-16. The file functions take UTF-8 on every system
// (Windows opens them through its wide calls); BMPTrace's narrow paths are the
// platform's own file-name encoding: UTF-8 on POSIX systems, the active code
// page on Windows.
#pragma once

#include <cstddef>

namespace bmptrace::platform {

// Number of 16-bit characters before the terminating zero.
std::size_t WideLength(const char16_t* text);

enum class NarrowConversion {
  kDone,      // the narrow form and its terminating zero are in the destination
  kTooLong,   // the narrow form with its zero needs more than `capacity` bytes
  kInvalid,   // the source is not valid UTF-16 (a lone surrogate)
};

// Converts `source` into `destination`, which holds `capacity` bytes. Only a
// complete conversion writes anything: on kTooLong and kInvalid the destination
// is left exactly as the caller set it, so a path is never cut.
NarrowConversion WideToNarrow(const char16_t* source, char* destination, std::size_t capacity);

// The same into UTF-8, on every system.
NarrowConversion WideToUtf8(const char16_t* source, char* destination, std::size_t capacity);

}  // namespace bmptrace::platform
