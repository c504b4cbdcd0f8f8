// Row codecs of the direct-colour depths: 24 bits (blue, green, red) and
// 32 bits (blue, green, red, alpha).
#include <cstring>

#include "bitmap/bitmap_image.h"

namespace bmptrace {

bool BitmapImage::DecodeRow24(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  const std::int32_t count = width;
  if (3 * static_cast<std::uint64_t>(count) > bufferSize) return false;
  ColorQuad* pixels = Row(y);
  // Four bytes at a time, the fourth (the next pixel's blue) replaced by the
  // alpha 0 of a 24-bit pixel; the last pixel's three bytes alone, as the row
  // may end right after them.
  for (std::int32_t x = 0; x + 1 < count; ++x) {
    ColorQuad pixel;
    std::memcpy(&pixel, buffer + 3 * static_cast<std::uint64_t>(x), 4);
    pixel.alpha = 0;
    pixels[x] = pixel;
  }
  const std::uint8_t* last = buffer + 3 * static_cast<std::uint64_t>(count - 1);
  pixels[count - 1] = ColorQuad{last[0], last[1], last[2], 0};
  return true;
}

bool BitmapImage::DecodeRow32(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  if (4 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  // A stored pixel is a ColorQuad's four bytes in order.
  std::memcpy(Row(y), buffer, 4 * static_cast<std::size_t>(width));
  return true;
}

bool BitmapImage::EncodeRow24(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  const std::int32_t count = width;
  if (3 * static_cast<std::uint64_t>(count) > bufferSize) return false;
  const ColorQuad* pixels = Row(y);
  // All four bytes of each pixel, blue, green, red and alpha, and the next
  // pixel's blue replaces the alpha; the last pixel gets its three alone.
  for (std::int32_t x = 0; x + 1 < count; ++x) std::memcpy(buffer + 3 * static_cast<std::uint64_t>(x), &pixels[x], 4);
  std::uint8_t* last = buffer + 3 * static_cast<std::uint64_t>(count - 1);
  last[0] = pixels[count - 1].blue;
  last[1] = pixels[count - 1].green;
  last[2] = pixels[count - 1].red;
  return true;
}

bool BitmapImage::EncodeRow32(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  if (4 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  std::memcpy(buffer, Row(y), 4 * static_cast<std::size_t>(width));
  return true;
}

}  // namespace bmptrace
