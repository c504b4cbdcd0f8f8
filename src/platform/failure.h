// Why an operation failed: one reason for each kind of failure, used by the
// reader, the writer, the trace, the library's interface and the tool alike.
// The values are the status codes of the public interface (bmptrace.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmptrace {

enum class Problem : std::uint8_t {
  kNone = 0,
  kCannotOpen = 1,                // the input does not open (systemError says why)
  kNotBmp = 2,                    // the first two bytes are not "BM"
  kHeaderCutShort = 3,            // the file ends inside its 54 header bytes
  kUnsupportedCompression = 4,    // value: the compression
  kBitFieldsNotSixteenBits = 5,   // compression 3 with another bit count (value)
  kUnsupportedBitCount = 6,       // value: the bit count
  kInvalidWidth = 7,              // value: the width (0 or negative)
  kTopDown = 8,                   // negative height
  kInvalidHeight = 9,             // zero height
  kOutOfMemory = 10,
  kPictureTooLarge = 11,          // its BMP file would exceed 32-bit sizes
  kCannotWrite = 12,              // the output does not open or a write failed
  kPathTooLong = 13,              // reserved: the system says when a path is too long
  kNullArgument = 14,             // a null pointer where one is needed
  kInvalidSize = 15,              // a width, height or byte count of 0 or less
  kStrideTooSmall = 16,           // rows closer together than a row is long
  kBufferTooSmall = 17,           // an output buffer shorter than the output
  kSizeOverflow = 18,             // sizes whose product overflows
  kInvalidFormat = 19,            // an unknown pixel format
  kInvalidPath = 20,              // a path that is not valid UTF-8 or UTF-16
  kCannotRead = 21,               // a read of the input failed (systemError says why)
  kTooManyPixels = 22,            // more pixels than the limit
  kMemoryLimit = 23,              // the trace would pass the memory limit
  kOutputExists = 24,             // the output exists and may not be replaced
  kSameFile = 25,                 // the output is the input itself
  kInvalidArgument = 26,          // another argument out of its range
};

// One past the highest reason.
constexpr int kProblemCount = 27;

// The value of kUnsupportedCompression for an OS/2 1.x file, whose 12-byte
// header has no compression field: what the reader takes for one is not 0 or 3.
constexpr std::int64_t kOs2CoreHeader = -12;

struct Failure {
  Problem problem = Problem::kNone;
  std::int64_t value = 0;  // the offending header value, where there is one
  int systemError = 0;     // the operating system's code, where there is one

  bool ok() const { return problem == Problem::kNone; }
};

inline Failure Fail(Problem problem, std::int64_t value = 0, int systemError = 0) {
  return Failure{problem, value, systemError};
}

// The reason in words, without details ("unsupported compression"); "unknown
// status" for a value that is no reason.
const char* ProblemText(int problem);

// Writes a one-line description with its details ("unsupported compression
// 1") into `text`, which holds `capacity` bytes, always zero-terminated.
void DescribeFailure(const Failure& failure, char* text, std::size_t capacity);

}  // namespace bmptrace
