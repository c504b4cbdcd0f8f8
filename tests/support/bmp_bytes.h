// Builds BMP files byte by byte, so that each test states the exact bytes it
// feeds the reader, and reads back the little-endian fields of written files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/color_quad.h"

namespace bmptrace::testing {

using Bytes = std::vector<std::uint8_t>;

// The header fields as they will be stored, defaults for a 1 × 1 24-bit file.
struct BmpFields {
  std::uint16_t bfType = 0x4D42;
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 54;
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 1;
  std::int32_t biHeight = 1;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 24;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

// The 54 header bytes.
Bytes HeaderBytes(const BmpFields& fields);

void Append16(Bytes& bytes, std::uint32_t value);
void Append32(Bytes& bytes, std::uint32_t value);
void AppendColor(Bytes& bytes, const ColorQuad& color);  // blue, green, red, alpha
void AppendZeros(Bytes& bytes, std::size_t count);

std::uint32_t Read16(const Bytes& bytes, std::size_t offset);
std::uint32_t Read32(const Bytes& bytes, std::size_t offset);

// A whole 24-bit file of the given rows (row 0 at the top), stored bottom-up
// with zero padding.
Bytes Rgb24File(const std::vector<std::vector<ColorQuad>>& rows);

}  // namespace bmptrace::testing
