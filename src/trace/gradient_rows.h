// The gradient stage for one row, 8 cells at a time, shared by the
// plane-by-plane stage (compute_gradients.cpp) and the one-sweep edge pass
// (mark_edges.cpp).
//
// With whole-number cells and small weights, ConvolveAt's responses H and V
// are exact whole numbers in -1020..1020, so they are summed as integers. The
// magnitude is the single-precision square root of V·V + H·H, truncated
// (MagnitudeOf): for every pair in range the same value as the literal double
// root rounded to single precision. The direction comes from exact integer
// comparisons instead of atan2 (DirectionOf). Both are checked against the
// literal forms for every pair in range.
#pragma once

#include <cstdint>

#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"

namespace bmptrace {

// The sector boundaries as fractions that separate the slopes |V| / |H| of
// all pairs in range. They differ for H < 0 because the angle is scaled by
// 180 / 3.14159, not by 180 / pi; for the same reason V = 0 with H < 0 is
// 180.00015 degrees, beyond every sector.
template <typename Int>
__attribute__((always_inline)) inline Int Direction(Int h, Int v) {
  const auto left = h < 0;
  const Int ah = left ? -h : h;
  const Int av = v < 0 ? -v : v;
  const auto flat = left ? (av * 1055 < ah * 437) : (av * 1562 < ah * 647);
  const auto diagonal = left ? (av * 647 < ah * 1562) : (av * 577 < ah * 1393);
  const Int slanted = (h ^ v) < 0 ? Int{} + 135 : Int{} + 45;
  const Int d = flat ? Int{} : (diagonal ? slanted : Int{} + 90);
  return v == 0 ? (left ? Int{} - 1 : Int{}) : d;
}

// The 3 × 3 responses at (x, y) from rows y - 1, y and y + 1.
template <typename Int>
__attribute__((always_inline)) inline void Responses(const std::int32_t* up, const std::int32_t* mid,
                                                     const std::int32_t* down, std::uint32_t x, Int& h, Int& v) {
  auto at = [](const std::int32_t* p) __attribute__((always_inline)) {
    if constexpr (sizeof(Int) == 4) {
      return *p;
    } else {
      return LoadCells<Int>(p);
    }
  };
  h = (at(up + x - 1) + 2 * at(mid + x - 1) + at(down + x - 1)) - (at(up + x + 1) + 2 * at(mid + x + 1) + at(down + x + 1));
  v = (at(down + x - 1) + 2 * at(down + x) + at(down + x + 1)) - (at(up + x - 1) + 2 * at(up + x) + at(up + x + 1));
}

// The direction of the single cell x of the row between `up` and `down`.
__attribute__((always_inline)) inline float DirectionAt(const std::int32_t* up, const std::int32_t* mid,
                                                        const std::int32_t* down, std::uint32_t x) {
  std::int32_t h;
  std::int32_t v;
  Responses(up, mid, down, x, h, v);
  return static_cast<float>(Direction(h, v));
}

// Magnitudes (and, with kDirections, directions) of cells 1 .. width - 2 of
// the row `mid` between `up` and `down`; width is at least 3.
template <bool kDirections>
__attribute__((always_inline)) inline void GradientRow(const std::int32_t* up, const std::int32_t* mid,
                                                       const std::int32_t* down, std::uint32_t width,
                                                       std::int32_t* magnitude, float* direction) {
  const std::uint32_t last = width - 2;
  std::uint32_t x = 1;
  for (; x + 7 <= last; x += 8) {
    Ints8 h;
    Ints8 v;
    Responses(up, mid, down, x, h, v);
    const Floats8 squares = __builtin_convertvector(h * h + v * v, Floats8);  // below 2^24: exact
    Floats8 roots;
    for (int e = 0; e < 8; ++e) roots[e] = __builtin_sqrtf(squares[e]);
    StoreCells(magnitude + x, __builtin_convertvector(roots, Ints8));
    if constexpr (kDirections) StoreCells(direction + x, __builtin_convertvector(Direction(h, v), Floats8));
  }
  for (; x <= last; ++x) {
    std::int32_t h;
    std::int32_t v;
    Responses(up, mid, down, x, h, v);
    magnitude[x] = static_cast<std::int32_t>(__builtin_sqrtf(static_cast<float>(h * h + v * v)));
    if constexpr (kDirections) direction[x] = static_cast<float>(Direction(h, v));
  }
}

}  // namespace bmptrace
