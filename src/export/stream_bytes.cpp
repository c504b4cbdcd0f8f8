// How much of a BMP stream on standard input the tool reads.
#include <algorithm>
#include <cstdint>

#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_geometry.h"
#include "bitmap/stored_size.h"
#include "export/front_end.h"

namespace bmptrace {

namespace {

std::uint32_t Little32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The most bytes that can lie between the start of the pixel data and the
// larger of bfOffBits and the end of the 54 header bytes: a palette of 256
// entries after a longer information header, or the 16-bit masks.
constexpr std::uint64_t kMostBytesBeforePixels = 4 * 256 + kMaskBlockBytes;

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

}  // namespace bmptrace
