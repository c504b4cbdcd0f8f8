// Row codecs of the direct-colour depths: 24 bits (blue, green, red) and
// 32 bits (blue, green, red, alpha).
#include <cstring>

#include "bitmap/bitmap_image.h"

namespace bmptrace {

bool BitmapImage::DecodeRow24(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  const std::int32_t count = width;
  if (3 * static_cast<std::uint64_t>(count) > bufferSize) return false;
  ColorQuad* pixels = Row(y);
  for (std::int32_t x = 0; x < count; ++x) {
    const std::uint8_t* stored = buffer + 3 * static_cast<std::uint64_t>(x);
    pixels[x].blue = stored[0];
    pixels[x].green = stored[1];
    pixels[x].red = stored[2];
  }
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
  for (std::int32_t x = 0; x < count; ++x) {
    std::uint8_t* stored = buffer + 3 * static_cast<std::uint64_t>(x);
    stored[0] = pixels[x].blue;
    stored[1] = pixels[x].green;
    stored[2] = pixels[x].red;
  }
  return true;
}

bool BitmapImage::EncodeRow32(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  if (4 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  std::memcpy(buffer, Row(y), 4 * static_cast<std::size_t>(width));
  return true;
}

}  // namespace bmptrace
