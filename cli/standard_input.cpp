#include "standard_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_geometry.h"
#include "bitmap/stored_size.h"
#include "bmptrace.h"

namespace bmptrace::tool {

namespace {

std::uint32_t Little32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The most bytes that can lie between the start of the pixel data and the
// larger of bfOffBits and the end of the 54 header bytes: a palette of 256
// entries after a longer information header, or the 16-bit masks.
constexpr std::uint64_t kMostBytesBeforePixels = 4 * 256 + kMaskBlockBytes;

// Appends up to `wanted` bytes of standard input; false on a read error.
bool ReadInto(std::vector<unsigned char>& bytes, std::uint64_t wanted) {
  unsigned char piece[1 << 16];
  while (wanted > 0) {
    const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, sizeof piece));
    const std::size_t got = std::fread(piece, 1, asked, stdin);
    bytes.insert(bytes.end(), piece, piece + got);
    wanted -= got;
    if (got < asked) break;
  }
  return std::ferror(stdin) == 0;
}

}  // namespace

std::uint64_t UsableStreamBytes(const unsigned char (&header)[54], std::uint64_t maxPixels) {
  const std::uint32_t offBits = Little32(header + 10);
  const auto width = AsSigned(Little32(header + 18));
  const auto height = AsSigned(Little32(header + 22));
  const std::uint32_t depth = static_cast<std::uint32_t>(header[28] | header[29] << 8);
  const std::uint32_t compression = Little32(header + 30);
  const std::uint64_t headerOnly = sizeof header;
  if (compression != kCompressionRgb && compression != kCompressionBitFields) return headerOnly;
  if (FindDepthFormat(depth) == nullptr || width <= 0 || height <= 0) return headerOnly;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (maxPixels != 0 && pixels > maxPixels) return headerOnly;
  if (!FitsInBmpFile(width, height, static_cast<std::int32_t>(depth))) return headerOnly;
  const std::uint64_t pixelStart = std::max<std::uint64_t>(offBits, headerOnly) + kMostBytesBeforePixels;
  return pixelStart + RowSize(width, static_cast<std::int32_t>(depth)) * static_cast<std::uint64_t>(height);
}

bool ReadStandardInput(std::uint64_t maxPixels, std::vector<unsigned char>& bytes, std::string& reason) {
  try {
    unsigned char header[54];
    bool read = ReadInto(bytes, sizeof header);
    if (read && bytes.size() == sizeof header && bytes[0] == 'B' && bytes[1] == 'M') {
      std::memcpy(header, bytes.data(), sizeof header);
      read = ReadInto(bytes, UsableStreamBytes(header, maxPixels) - sizeof header);
    }
    if (!read) {
      reason = std::string("cannot read (") + std::strerror(errno) + ")";
      return false;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    reason = bmptrace_strerror(BMPTRACE_E_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

bool StandardInputIs(const std::string& path) {
#ifdef _WIN32
  static_cast<void>(path);
  return false;  // Windows refuses to replace a file that is open
#else
  struct stat input;
  struct stat output;
  return fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && stat(path.c_str(), &output) == 0 &&
         input.st_dev == output.st_dev && input.st_ino == output.st_ino;
#endif
}

}  // namespace bmptrace::tool
