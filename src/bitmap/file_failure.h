// Why a picture could not be read or written, recorded by LoadFromFile and
// SaveToFile so that a tool can tell its user. The library itself only reports
// success or failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmptrace {

enum class FileProblem : std::uint8_t {
  kNone,
  kCannotOpen,              // the input does not open (systemError says why)
  kNotBmp,                  // the first two bytes are not "BM"
  kHeaderCutShort,          // the file ends inside its 54 header bytes
  kUnsupportedCompression,  // value: the compression
  kBitFieldsNotSixteenBits, // compression 3 with another bit count (value)
  kUnsupportedBitCount,     // value: the bit count
  kInvalidWidth,            // value: the width (0 or negative)
  kTopDown,                 // negative height
  kInvalidHeight,           // zero height
  kOutOfMemory,
  kPictureTooLarge,         // its BMP file would exceed 32-bit sizes
  kCannotWrite,             // the output does not open or a write failed
  kPathTooLong,             // a path does not fit in 200 bytes with its zero
  kNoPath,                  // a null path
};

struct FileFailure {
  FileProblem problem = FileProblem::kNone;
  std::int64_t value = 0;  // the offending header value, where there is one
  int systemError = 0;     // the operating system's code, where there is one
};

// Writes a one-line description ("unsupported compression 1") into `text`,
// which holds `capacity` bytes, always zero-terminated.
void DescribeFileFailure(const FileFailure& failure, char* text, std::size_t capacity);

}  // namespace bmptrace
