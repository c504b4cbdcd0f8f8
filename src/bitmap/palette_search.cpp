#include "bitmap/palette_search.h"

#include <cstring>

namespace bmptrace {

std::uint8_t PaletteSearch::Scan(const ColorQuad& color) const {
  std::int32_t best = 999999;  // above any distance, so entry 0 is always taken first
  std::uint8_t result = 0;
  for (std::int32_t i = 0; i < entries_; ++i) {
    const ColorQuad e = colours_[i];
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

std::uint8_t PaletteSearch::Nearest(const ColorQuad& color) {
  if (colours_ == nullptr) return 0;
  if (!memoValid_) {
    std::memset(keys_, 0, sizeof keys_);
    memoValid_ = true;
  }
  const std::uint32_t key = 0x80000000u | static_cast<std::uint32_t>(color.red) << 16 |
                            static_cast<std::uint32_t>(color.green) << 8 | color.blue;
  const std::uint32_t slot = (key * 2654435761u) >> 22;  // 10 bits: kSlots entries
  if (keys_[slot] != key) {
    keys_[slot] = key;
    indices_[slot] = Scan(color);
  }
  return indices_[slot];
}

}  // namespace bmptrace
