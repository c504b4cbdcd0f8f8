// One colour as four bytes: blue, green, red, alpha. This is the byte order of
// a BMP palette entry and of a 32-bit BMP pixel, so a ColorQuad can be read
// from or written to a file as its four bytes.
#pragma once

#include <cstdint>

namespace bmptrace {

struct ColorQuad {
  std::uint8_t blue;
  std::uint8_t green;
  std::uint8_t red;
  std::uint8_t alpha;
};

static_assert(sizeof(ColorQuad) == 4, "a ColorQuad is exactly its four bytes");

// A colour given as (red, green, blue), alpha 0.
constexpr ColorQuad Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return ColorQuad{blue, green, red, 0};
}

constexpr ColorQuad kWhite = Rgb(255, 255, 255);

constexpr bool SameColor(const ColorQuad& a, const ColorQuad& b) {
  return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

}  // namespace bmptrace
