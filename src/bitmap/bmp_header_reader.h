// The first part of the BMP decoder: the two headers read field by field,
// checked, and turned into the layout of the rest of the file (where the
// palette and the pixel data start), before any pixel memory is taken. The
// picture's size and depth then go to the decoder's SizeCheck, which may
// refuse it.
#pragma once

#include <cstdint>

#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "platform/failure.h"
#include "platform/file.h"

namespace bmptrace {

struct BmpHeader {
  BitmapFileHeader file;
  BitmapInfoHeader info;
};

enum class HeaderRead { kComplete, kNotBmp, kCutShort };

// Reads the sixteen header fields in file order, each with its own read;
// every read is attempted even after one has failed. kNotBmp as soon as the
// signature does not match (the signature starts out valid, so an empty
// file is cut short instead).
HeaderRead ReadBmpHeader(platform::File* file, BmpHeader& header);

// The first test of a complete header that fails, in the order the reader
// applies them (compression, its depth, the depth, the width, the height),
// and the value the reason names; kNone when the header is accepted.
Problem CheckBmpHeader(const BmpHeader& header, std::int64_t& value);

// Where the rest of an accepted file lies.
struct BmpLayout {
  const DepthFormat* format = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Bytes of an information header longer than 40 (108 or 124, as common
  // editors write) skipped before a palette that follows it.
  std::uint64_t headerTail = 0;
  // Palette entries in the file (the others are white), at 1, 4 and 8 bits.
  std::int64_t paletteEntries = 0;
  // 16 bits: whether the file holds its masks (compression 3).
  bool masksPresent = false;
  // Bytes between the palette or the masks and the pixel data.
  std::uint64_t gap = 0;
};

// The layout of a file whose header CheckBmpHeader accepts. The palette
// normally starts at 54; a longer information header that still ends before
// the pixel data puts it right after itself. The pixel data starts at
// bfOffBits, or right after the palette when bfOffBits points into it.
BmpLayout LayOutBmp(const BmpHeader& header);

}  // namespace bmptrace
