// How each supported depth moves through the reader and the writer: the one
// table that says which row codec serves which depth.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_image.h"

namespace bmptrace {

using RowDecoder = bool (BitmapImage::*)(const std::uint8_t*, std::uint64_t, std::int32_t);
using RowEncoder = bool (BitmapImage::*)(std::uint8_t*, std::uint64_t, std::int32_t) const;

struct DepthFormat {
  std::int32_t bitDepth;
  std::int32_t paletteEntries;  // 0 where the depth has no palette
  // 16 bits: pixels go through channel masks, one pixel at a time, straight
  // from and to the file (ReadMasks16/ReadRows16, WriteMasks16/WriteRows16).
  bool masked;
  // The other depths: one stored row at a time through a row buffer.
  RowDecoder decodeRow;
  RowEncoder encodeRow;
};

// The format of a supported depth (1, 4, 8, 16, 24, 32), or null.
const DepthFormat* FindDepthFormat(std::int64_t bitDepth);

}  // namespace bmptrace
