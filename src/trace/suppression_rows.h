// The suppression for one row, 8 cells at a time, of the one-sweep edge pass
// (mark_edges.cpp), and of the tests' plane-by-plane form of the stage: all
// four neighbour tests are made for every cell and the cell's direction
// picks one, so that no branch depends on the picture.
#pragma once

#include <cstdint>

#include "trace/cell_vectors.h"
#include "trace/gradient_rows.h"

namespace bmptrace {

// The suppression of cell x of magnitude row `mid`, with the rows `up` and
// `down` around it; `kept` is the cell's value when its direction is none of
// the four. With kSquares the rows hold V·V + H·H, whose magnitudes it takes
// (MagnitudesOf).
template <typename Int, typename Float, bool kSquares = false>
__attribute__((always_inline)) inline Int Suppressed(const std::int32_t* up, const std::int32_t* mid,
                                                     const std::int32_t* down, const float* direction,
                                                     std::uint32_t x, Int kept) {
  auto at = [](const std::int32_t* p) __attribute__((always_inline)) {
    Int cells;
    if constexpr (sizeof(Int) == 4) {
      cells = *p;
    } else {
      cells = LoadCells<Int>(p);
    }
    if constexpr (kSquares) {
      return MagnitudesOf(cells);
    } else {
      return cells;
    }
  };
  const Int m = at(mid + x);
  Int d;
  if constexpr (sizeof(Int) == 4) {
    d = static_cast<std::int32_t>(direction[x]);
  } else {
    d = __builtin_convertvector(LoadCells<Float>(direction + x), Int);
  }
  const Int right = at(mid + x + 1), left = at(mid + x - 1);
  const Int rightBelow = at(down + x + 1), leftAbove = at(up + x - 1);
  const Int below = at(down + x), above = at(up + x);
  const Int rightAbove = at(up + x + 1), leftBelow = at(down + x - 1);
  // Each test is an all-ones or all-zeros lane (1 or 0 for a single cell).
  const Int across = (m > right) & (m > left);
  const Int falling = (m > rightBelow) & (m > leftAbove);
  const Int upright = (m > below) & (m > above);
  const Int rising = (m > rightAbove) & (m > leftBelow);
  const Int maximum = d == 0 ? across : d == 45 ? falling : d == 90 ? upright : rising;
  const Int value = maximum ? Int{} : Int{} + 255;
  const auto known = (d == 0) | (d == 45) | (d == 90) | (d == 135);
  return known ? value : kept;
}

// Suppresses cells 1 .. width - 2 of intensity row y, widened to 32-bit
// cells, from magnitude rows y - 1, y and y + 1 (or rows of V·V + H·H) and
// the directions of row y; width is at least 3.
template <bool kSquares = false>
__attribute__((always_inline)) inline void SuppressRow(const std::int32_t* up, const std::int32_t* mid,
                                                       const std::int32_t* down, const float* direction,
                                                       std::uint32_t width, std::int32_t* intensity) {
  const std::uint32_t last = width - 2;
  std::uint32_t x = 1;
  for (; x + 7 <= last; x += 8) {
    StoreCells(intensity + x,
               Suppressed<Ints8, Floats8, kSquares>(up, mid, down, direction, x, LoadCells<Ints8>(intensity + x)));
  }
  for (; x <= last; ++x) {
    intensity[x] = Suppressed<std::int32_t, float, kSquares>(up, mid, down, direction, x, intensity[x]);
  }
}

}  // namespace bmptrace
