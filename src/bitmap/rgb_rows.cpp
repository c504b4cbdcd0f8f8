// Row codecs of the direct-colour depths: 24 bits (blue, green, red) and
// 32 bits (blue, green, red, alpha).
#include "bitmap/bitmap_image.h"

namespace bmptrace {

bool BitmapImage::DecodeRow24(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  if (3 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  for (std::int32_t x = 0; x < width; ++x) {
    ColorQuad& pixel = Row(y)[x];
    const std::uint8_t* stored = buffer + 3 * static_cast<std::uint64_t>(x);
    pixel.blue = stored[0];
    pixel.green = stored[1];
    pixel.red = stored[2];
  }
  return true;
}

bool BitmapImage::DecodeRow32(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  if (4 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  for (std::int32_t x = 0; x < width; ++x) {
    ColorQuad& pixel = Row(y)[x];
    const std::uint8_t* stored = buffer + 4 * static_cast<std::uint64_t>(x);
    pixel = ColorQuad{stored[0], stored[1], stored[2], stored[3]};
  }
  return true;
}

bool BitmapImage::EncodeRow24(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  if (3 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  for (std::int32_t x = 0; x < width; ++x) {
    const ColorQuad& pixel = Row(y)[x];
    std::uint8_t* stored = buffer + 3 * static_cast<std::uint64_t>(x);
    stored[0] = pixel.blue;
    stored[1] = pixel.green;
    stored[2] = pixel.red;
  }
  return true;
}

bool BitmapImage::EncodeRow32(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  if (4 * static_cast<std::uint64_t>(width) > bufferSize) return false;
  for (std::int32_t x = 0; x < width; ++x) {
    const ColorQuad& pixel = Row(y)[x];
    std::uint8_t* stored = buffer + 4 * static_cast<std::uint64_t>(x);
    stored[0] = pixel.blue;
    stored[1] = pixel.green;
    stored[2] = pixel.red;
    stored[3] = pixel.alpha;
  }
  return true;
}

}  // namespace bmptrace
