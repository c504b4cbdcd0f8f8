// Conversion of the host's wide-character paths to the narrow paths that the
// file functions take. Wide paths are zero-terminated UTF-16; narrow paths are
// the platform's file-name encoding (UTF-8 on POSIX systems).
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

}  // namespace bmptrace::platform
