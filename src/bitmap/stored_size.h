// The size of the BMP file that stores a picture, and whether it fits the
// 32-bit size fields of the format.
#pragma once

#include <cstdint>

#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_geometry.h"

namespace bmptrace {

// Bytes between the headers and the pixel data as written: the palette or
// the 16-bit mask block.
inline std::uint64_t StoredPaletteBytes(const DepthFormat& format) {
  return format.masked ? kMaskBlockBytes : 4 * static_cast<std::uint64_t>(format.paletteEntries);
}

// Bytes of the whole file as written, or UINT64_MAX for an unsupported depth.
inline std::uint64_t StoredFileBytes(std::int32_t width, std::int32_t height, std::int32_t depth) {
  const DepthFormat* format = FindDepthFormat(depth);
  if (format == nullptr || width < 1 || height < 1) return UINT64_MAX;
  const std::uint64_t rowSize = RowSize(width, depth);  // at most 2^33
  if (rowSize > UINT32_MAX) return UINT64_MAX;
  return kHeadersBytes + StoredPaletteBytes(*format) + rowSize * static_cast<std::uint64_t>(height);
}

inline bool FitsInBmpFile(std::int32_t width, std::int32_t height, std::int32_t depth) {
  return StoredFileBytes(width, height, depth) <= UINT32_MAX;
}

}  // namespace bmptrace
