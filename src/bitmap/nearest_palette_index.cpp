#include "bitmap/bitmap_image.h"

namespace bmptrace {

std::uint8_t BitmapImage::NearestPaletteIndex(const ColorQuad& color) const {
  // Without a palette every entry reads as white, so every entry is at the
  // same distance and entry 0 wins; no need to visit 2^24 of them.
  if (palette == nullptr) return 0;
  const std::int32_t n = PaletteLength();
  std::int32_t best = 999999;
  std::uint8_t result = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const ColorQuad e = PaletteColor(i);
    const std::int32_t db = static_cast<std::int32_t>(e.blue) - color.blue;
    const std::int32_t dg = static_cast<std::int32_t>(e.green) - color.green;
    const std::int32_t dr = static_cast<std::int32_t>(e.red) - color.red;
    const std::int32_t d = db * db + dg * dg + dr * dr;
    if (d < best) {
      best = d;
      result = static_cast<std::uint8_t>(i);
    }
    if (best == 0) break;
  }
  return result;
}

}  // namespace bmptrace
