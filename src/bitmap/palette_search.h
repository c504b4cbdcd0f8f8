// The nearest entry of a palette to a colour, as the indexed row encoders
// store it.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"

namespace bmptrace {

class PaletteSearch {
 public:
  // Searches the `entries` colours at `palette`, which must stay as they are
  // until the next Reset; null searches no palette.
  void Reset(const ColorQuad* palette, std::int32_t entries) {
    colours_ = palette;
    entries_ = palette == nullptr ? 0 : entries;
    memoValid_ = false;
  }

  // Index of the entry nearest to `color` (squared distance over blue, green
  // and red); the lowest index among equals, the first exact match. 0 without
  // a palette: every entry then reads as white, so all are equally near.
  std::uint8_t Nearest(const ColorQuad& color);

 private:
  std::uint8_t Scan(const ColorQuad& color) const;

  const ColorQuad* colours_ = nullptr;
  std::int32_t entries_ = 0;
  // Recent answers, by colour: a row of a picture holds the same few colours
  // again and again, and each search visits up to 256 entries. A
  // direct-mapped table; a key is the colour's red, green and blue with the
  // top bit set, so 0 marks an empty slot.
  static constexpr int kSlots = 1024;
  bool memoValid_ = false;
  std::uint32_t keys_[kSlots];
  std::uint8_t indices_[kSlots];
};

}  // namespace bmptrace
