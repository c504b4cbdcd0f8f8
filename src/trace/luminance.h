// The grey level of a colour: (0.587 G + 0.299 R) + 0.114 B in double
// precision, each product and sum rounded, then the floor. The grouping and
// the floor decide the result: a grey (v, v, v) can come out as v - 1.
// Luminance is the literal form, a pixel at a time; LuminanceOfQuads makes
// the same products and sums for four pixels at once in vector lanes.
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

}  // namespace bmptrace
