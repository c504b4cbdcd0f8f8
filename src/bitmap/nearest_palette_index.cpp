#include "bitmap/bitmap_image.h"

#include <cstring>

namespace bmptrace {

std::uint8_t BitmapImage::ScanPaletteForNearest(const ColorQuad& color) const {
  const std::int32_t n = PaletteLength();
  std::int32_t best = 999999;  // above any distance, so entry 0 is always taken first
  std::uint8_t result = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const ColorQuad e = PaletteColor(i);
    const std::int32_t db = static_cast<std::int32_t>(e.blue) - color.blue;
    const std::int32_t dg = static_cast<std::int32_t>(e.green) - color.green;
    const std::int32_t dr = static_cast<std::int32_t>(e.red) - color.red;
    const std::int32_t d = db * db + dg * dg + dr * dr;
    if (d < best) {  // strictly: among equals the lowest entry wins
      best = d;
      result = static_cast<std::uint8_t>(i);
    }
    if (best == 0) break;  // the first exact match ends the search
  }
  return result;
}

std::uint8_t BitmapImage::NearestPaletteIndex(const ColorQuad& color) const {
  // Without a palette every entry reads as white, so every entry is at the
  // same distance and entry 0 wins; no need to visit 2^24 of them.
  if (palette == nullptr) return 0;
  NearestMemo& memo = nearestMemo;
  if (!memo.valid) {
    std::memset(memo.keys, 0, sizeof memo.keys);
    memo.valid = true;
  }
  const std::uint32_t key = 0x80000000u | static_cast<std::uint32_t>(color.red) << 16 |
                            static_cast<std::uint32_t>(color.green) << 8 | color.blue;
  const std::uint32_t slot = (key * 2654435761u) >> 22;  // 10 bits: kSlots entries
  if (memo.keys[slot] != key) {
    memo.keys[slot] = key;
    memo.indices[slot] = ScanPaletteForNearest(color);
  }
  return memo.indices[slot];
}

}  // namespace bmptrace
