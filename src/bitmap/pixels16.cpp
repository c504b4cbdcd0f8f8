// 16-bit pixels: read through the file's channel masks (or the 5-5-5
// defaults), written as 5-6-5, one pixel at a time straight from and to the
// file.
#include "bitmap/bitmap_image.h"
#include "bitmap/safe_read.h"

namespace bmptrace {

namespace {

constexpr ChannelMasks kDefaultMasks{0x7C00, 0x03E0, 0x001F, 10, 5, 0};

// The number of single right shifts that bring `mask` down to 31 or less.
int ShiftCount(std::uint16_t mask) {
  int shift = 0;
  while (mask > 31) {
    mask = static_cast<std::uint16_t>(mask >> 1);
    ++shift;
  }
  return shift;
}

// Each channel's stored value is at most 31; times 8 it is at most 248.
std::uint8_t Channel(std::uint16_t value, std::uint16_t mask, int shift) {
  return static_cast<std::uint8_t>(8 * ((value & mask) >> shift));
}

std::uint64_t RowPadding16(std::int32_t width) { return (4 - (2 * static_cast<std::uint64_t>(width)) % 4) % 4; }

bool Write16(platform::File* file, std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return platform::WriteFile(bytes, 2, 1, file) == 1;
}

}  // namespace

ChannelMasks BitmapImage::ReadMasks16(platform::File* file, bool masksPresent) const {
  ChannelMasks masks = kDefaultMasks;
  if (masksPresent) {
    // Each mask is 2 bytes followed by 2 ignored ones. A mask that the end of
    // the file cuts off keeps its default (a lone byte replaces its low byte).
    std::uint16_t ignored = 0;
    (void)ReadField(file, masks.red);
    (void)ReadField(file, ignored);
    (void)ReadField(file, masks.green);
    (void)ReadField(file, ignored);
    (void)ReadField(file, masks.blue);
    (void)ReadField(file, ignored);
  }
  masks.redShift = ShiftCount(masks.red);
  masks.greenShift = ShiftCount(masks.green);
  masks.blueShift = ShiftCount(masks.blue);
  return masks;
}

void BitmapImage::ReadRows16(platform::File* file, const ChannelMasks& masks) {
  // One value serves every pixel in turn: where the file ends, the pixels after
  // it take the colour of the last value read (a lone last byte replaces only
  // its low byte), and a file without pixel data gives black.
  const std::uint64_t padding = RowPadding16(width);
  std::uint16_t value = 0;
  for (std::int32_t y = height - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < width; ++x) {
      (void)ReadField(file, value);
      ColorQuad& pixel = Row(y)[x];
      pixel.blue = Channel(value, masks.blue, masks.blueShift);
      pixel.green = Channel(value, masks.green, masks.greenShift);
      pixel.red = Channel(value, masks.red, masks.redShift);
    }
    for (std::uint64_t i = 0; i < padding; ++i) {
      std::uint8_t ignored;
      (void)SafeRead(&ignored, 1, 1, file);
    }
  }
}

bool BitmapImage::WriteMasks16(platform::File* file) const {
  return Write16(file, 0xF800) && Write16(file, 0) && Write16(file, 0x07E0) && Write16(file, 0) &&
         Write16(file, 0x001F) && Write16(file, 0);
}

bool BitmapImage::WriteRows16(platform::File* file) const {
  const std::uint64_t padding = RowPadding16(width);
  for (std::int32_t y = height - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const ColorQuad& pixel = Row(y)[x];
      const unsigned value = 2048u * (pixel.red >> 3) + 32u * (pixel.green >> 2) + (pixel.blue >> 3);
      if (!Write16(file, static_cast<std::uint16_t>(value))) return false;
    }
    for (std::uint64_t i = 0; i < padding; ++i) {
      const std::uint8_t zero = 0;
      if (platform::WriteFile(&zero, 1, 1, file) != 1) return false;
    }
  }
  return true;
}

}  // namespace bmptrace
