// The grey level of a colour: (0.587 G + 0.299 R) + 0.114 B in double
// precision, each product and sum rounded, then the floor. The grouping and
// the floor decide the result: a grey (v, v, v) can come out as v - 1.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"
#include "platform/math.h"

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

}  // namespace bmptrace
