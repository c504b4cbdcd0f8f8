// The grey level of a colour: (0.587 G + 0.299 R) + 0.114 B in double
// precision, each product and sum rounded, then the floor. The grouping and
// the floor decide the result: a grey (v, v, v) can come out as v - 1.
// Luminance is the literal form, a pixel at a time; LuminanceOfQuads makes
// the same products and sums for four pixels at once in vector lanes.
//
// The same levels in whole numbers: with k = 587 G + 299 R + 114 B (at most
// 255000) the sum lies within about 1e-13 of k / 1000, so where k is not a
// multiple of 1000 the level is k / 1000 rounded down. Where it is a multiple
// the roundings may leave the sum just below k / 1000 and the level one less:
// for a grey (v, v, v), whose k is always 1000 v, GreyComesOutBelow says
// which; the other multiples (about one colour in a thousand) are left to
// Luminance.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"
#include "platform/math.h"
#include "trace/cell_vectors.h"

namespace bmptrace {

constexpr double kGreenWeight = 0.587;
constexpr double kRedWeight = 0.299;
constexpr double kBlueWeight = 0.114;

inline std::int32_t Luminance(const ColorQuad& pixel) {
  const double green = pixel.green;
  const double red = pixel.red;
  const double blue = pixel.blue;
  const double sum = (kGreenWeight * green + kRedWeight * red) + kBlueWeight * blue;
  return static_cast<std::int32_t>(platform::Floor(sum));
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The luminance of four pixels given as 32-bit words, blue lowest (their
// bytes in memory on a little-endian target).
__attribute__((always_inline)) inline Ints4 LuminanceOfQuads(Ints4 quads) {
  const Doubles4 g = __builtin_convertvector((quads >> 8) & 0xFF, Doubles4);
  const Doubles4 r = __builtin_convertvector((quads >> 16) & 0xFF, Doubles4);
  const Doubles4 b = __builtin_convertvector(quads & 0xFF, Doubles4);
  const Doubles4 sum = (kGreenWeight * g + kRedWeight * r) + kBlueWeight * b;
  return __builtin_convertvector(sum, Ints4);  // never negative: truncation is the floor
}

#endif

// The weights in thousandths.
constexpr std::uint32_t kGreenThousandths = 587;
constexpr std::uint32_t kRedThousandths = 299;
constexpr std::uint32_t kBlueThousandths = 114;

inline std::uint32_t WeightedSum(const ColorQuad& pixel) {
  return kGreenThousandths * pixel.green + kRedThousandths * pixel.red + kBlueThousandths * pixel.blue;
}

// Bit v % 32 of word v / 32 is set where the grey (v, v, v) comes out as
// v - 1: 65 of the 256 levels.
constexpr std::uint32_t kGreysBelow[8] = {0x0C412916u, 0x2A581081u, 0x89024001u, 0x844C1160u,
                                          0x30208001u, 0x40C18204u, 0x81031C08u, 0x4A129852u};

inline bool GreyComesOutBelow(std::uint32_t v) { return ((kGreysBelow[v >> 5] >> (v & 31)) & 1u) != 0; }

// The level of a colour whose weighted sum is 1000 `whole`.
inline std::uint8_t LevelOfWholeSum(const ColorQuad& pixel, std::uint32_t whole) {
  if (pixel.green == pixel.red && pixel.red == pixel.blue) {
    return static_cast<std::uint8_t>(whole - (GreyComesOutBelow(whole) ? 1u : 0u));
  }
  return static_cast<std::uint8_t>(Luminance(pixel));
}

}  // namespace bmptrace
