// The two header records at the start of a BMP file, and the fixed numbers of
// the layout around them.
#pragma once

#include <cstdint>

namespace bmptrace {

constexpr std::uint16_t kBmpSignature = 19778;  // the bytes 'B' 'M'
constexpr std::int64_t kHeadersBytes = 54;      // file header + 40-byte information header
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::int64_t kMaskBlockBytes = 12;
constexpr std::int32_t kDefaultPixelsPerMeter = 3780;

struct BitmapFileHeader {
  std::uint16_t bfType = kBmpSignature;
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 0;  // taken as a signed value when read
};

struct BitmapInfoHeader {
  std::uint32_t biSize = 0;
  std::uint32_t biWidth = 0;   // signed
  std::uint32_t biHeight = 0;  // signed
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::uint32_t biXPelsPerMeter = 0;  // signed
  std::uint32_t biYPelsPerMeter = 0;  // signed
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

// The two's-complement reading of a 32-bit field.
constexpr std::int32_t AsSigned(std::uint32_t value) {
  return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                              : static_cast<std::int32_t>(static_cast<std::int64_t>(value) - 0x100000000LL);
}

}  // namespace bmptrace
