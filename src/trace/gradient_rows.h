// The gradient stage for one row, 8 cells at a time, of the one-sweep edge
// pass (mark_edges.cpp), and of the tests' plane-by-plane form of the stage.
//
// With whole-number cells and small weights, ConvolveAt's responses H and V
// are exact whole numbers in -1020..1020, so they are summed as integers. The
// magnitude is the single-precision square root of V·V + H·H, truncated
// (MagnitudesOf): for every pair in range the same value as the literal
// double root rounded to single precision. The direction comes from exact
// integer comparisons instead of atan2 (Direction). Both are checked against
// the literal forms for every pair in range.
#pragma once

#include <cstdint>

#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"

namespace bmptrace {

// The sector of a pair of responses from its slope |V| / |H| alone. For
// H > 0 the literal angle is K atan(|V| / H), K = kDegreeFactor, rounded to
// single precision (negated for V < 0): sector 0 up to 22.5 degrees, 45 or
// 135 up to 67.5, 90 beyond. It grows with the slope, so each boundary is a
// slope: about tan(22.5 / K) and tan(67.5 / K), each moved a little by the
// rounding to single precision. For H < 0 the angle is K (pi - atan(|V| /
// |H|)), with boundaries near tan(pi - 157.5 / K) and tan(pi - 112.5 / K):
// other slopes, since K is 180 / 3.14159 and not 180 / pi. For the same
// reason V = 0 with H < 0 is 180.00015 degrees, beyond every sector.
//
// Between the steepest slope of a pair in range (|H|, |V| <= 1020) that the
// literal form puts below a boundary and the flattest it puts above lies a
// gap; each bound below is the simplest fraction in its gap (the one of
// smallest denominator), so `|V| / |H| < rise / run`, tested as |V| × run <
// |H| × rise without division, gives the literal sector for every pair in
// range. FastStages.DirectionBoundsFollowFromTheLiteralSectors derives them
// again from the literal form.
struct SlopeBound {
  std::int32_t rise;
  std::int32_t run;
};
constexpr SlopeBound kFlatRight{647, 1562};   // H > 0: sector 0 below, 45 or 135 above
constexpr SlopeBound kSteepRight{1393, 577};  // H > 0: 45 or 135 below, 90 above
constexpr SlopeBound kFlatLeft{437, 1055};    // H < 0: sector 0 below, 45 or 135 above
constexpr SlopeBound kSteepLeft{1562, 647};   // H < 0: 45 or 135 below, 90 above

// The quantised direction of integer responses H and V, lane by lane, by
// exact integer comparisons of |V| / |H| with those bounds; the same value as
// QuantizeAngle(GradientAngle(h, v)) for every H and V in -1020..1020.
template <typename Int>
__attribute__((always_inline)) inline Int Direction(Int h, Int v) {
  const auto left = h < 0;
  const Int ah = left ? -h : h;
  const Int av = v < 0 ? -v : v;
  const auto flat = left ? (av * kFlatLeft.run < ah * kFlatLeft.rise) : (av * kFlatRight.run < ah * kFlatRight.rise);
  const auto diagonal =
      left ? (av * kSteepLeft.run < ah * kSteepLeft.rise) : (av * kSteepRight.run < ah * kSteepRight.rise);
  const Int slanted = (h ^ v) < 0 ? Int{} + 135 : Int{} + 45;
  const Int d = flat ? Int{} : (diagonal ? slanted : Int{} + 90);
  return v == 0 ? (left ? Int{} - 1 : Int{}) : d;
}

// The 3 × 3 responses at (x, y) from rows y - 1, y and y + 1: of one cell
// or 8 from rows of 32-bit cells, of one cell or 16 (in 16-bit lanes) from
// rows of bytes. Every response fits 16 bits.
template <typename Int, typename Cell>
__attribute__((always_inline)) inline void Responses(const Cell* up, const Cell* mid, const Cell* down,
                                                     std::uint32_t x, Int& h, Int& v) {
  auto at = [](const Cell* p) __attribute__((always_inline)) {
    if constexpr (sizeof(Int) == 4) {
      return std::int32_t{*p};
    } else if constexpr (sizeof(Cell) == 1) {
      return __builtin_convertvector(LoadCells<Bytes16>(p), Shorts16);
    } else {
      return LoadCells<Int>(p);
    }
  };
  h = (at(up + x - 1) + 2 * at(mid + x - 1) + at(down + x - 1)) - (at(up + x + 1) + 2 * at(mid + x + 1) + at(down + x + 1));
  v = (at(down + x - 1) + 2 * at(down + x) + at(down + x + 1)) - (at(up + x - 1) + 2 * at(up + x) + at(up + x + 1));
}

// The direction of the single cell x of the row between `up` and `down`.
template <typename Cell>
__attribute__((always_inline)) inline float DirectionAt(const Cell* up, const Cell* mid, const Cell* down,
                                                        std::uint32_t x) {
  std::int32_t h;
  std::int32_t v;
  Responses(up, mid, down, x, h, v);
  return static_cast<float>(Direction(h, v));
}

// The gradient magnitudes of whole numbers V·V + H·H, lane by lane: the
// single-precision square root, truncated; the same value as
// GradientMagnitude(h, v) for every H and V in -1020..1020. V·V + H·H is a
// whole number below 2^24, exact in single precision, and the literal form
// rounds its correctly rounded double square root (53 bits) to single
// precision (24 bits). A square root rounded first to q bits and then to p
// bits is the one correctly rounded to p bits whenever q >= 2p + 2
// (Figueroa, "When is double rounding innocuous?", 1995); here 53 >= 2 × 24
// + 2, so the literal result is the correctly rounded single-precision root,
// which is what sqrtf gives.
template <typename Int>
__attribute__((always_inline)) inline Int MagnitudesOf(Int squares) {
  if constexpr (sizeof(Int) == 4) {
    return static_cast<std::int32_t>(__builtin_sqrtf(static_cast<float>(squares)));
  } else {
    const Floats8 exact = __builtin_convertvector(squares, Floats8);  // below 2^24: exact
    Floats8 roots;
    for (int e = 0; e < 8; ++e) roots[e] = __builtin_sqrtf(exact[e]);
    return __builtin_convertvector(roots, Ints8);
  }
}

// Magnitudes (and, with kDirections, directions) of cells 1 .. width - 2 of
// the row `mid` between `up` and `down`; width is at least 3. With kSquares
// the row gets V·V + H·H, whose magnitude is a function of it alone, in
// place of the magnitude: the one-sweep pass needs the magnitudes of few
// cells, and takes them then.
template <bool kDirections, bool kSquares = false>
__attribute__((always_inline)) inline void GradientRow(const std::int32_t* up, const std::int32_t* mid,
                                                       const std::int32_t* down, std::uint32_t width,
                                                       std::int32_t* magnitude, float* direction) {
  const std::uint32_t last = width - 2;
  std::uint32_t x = 1;
  for (; x + 7 <= last; x += 8) {
    Ints8 h;
    Ints8 v;
    Responses(up, mid, down, x, h, v);
    const Ints8 squares = h * h + v * v;
    if constexpr (kSquares) {
      StoreCells(magnitude + x, squares);
    } else {
      StoreCells(magnitude + x, MagnitudesOf(squares));
    }
    if constexpr (kDirections) StoreCells(direction + x, __builtin_convertvector(Direction(h, v), Floats8));
  }
  for (; x <= last; ++x) {
    std::int32_t h;
    std::int32_t v;
    Responses(up, mid, down, x, h, v);
    const std::int32_t squares = h * h + v * v;
    if constexpr (kSquares) {
      magnitude[x] = squares;
    } else {
      magnitude[x] = MagnitudesOf(squares);
    }
    if constexpr (kDirections) direction[x] = static_cast<float>(Direction(h, v));
  }
}

}  // namespace bmptrace
