// The double threshold for one row, of the tests' plane-by-plane form of
// the stage; its tests and runs are shared with the one-sweep edge pass,
// which runs them on classes of cells (edge_class_rows.h).
// "A strong cell in the window" is "the largest magnitude in the window is
// strong", and the largest of a 3 × 3 or 5 × 5 window is the largest of its
// column maxima, which are formed once for a run of columns of the row.
#pragma once

#include <algorithm>
#include <cstdint>

#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"

namespace bmptrace {

constexpr std::uint32_t kHysteresisRun = 512;  // columns handled per pass

template <typename Int>
__attribute__((always_inline)) inline Int Larger(Int a, Int b) {
  return a > b ? a : b;
}

// The tests of the threshold as whole numbers from which they hold: weak from
// kLowThreshold, above it, below kHighThreshold (up to it), strong above it.
// The sweep classes V·V + H·H instead of the magnitude: the magnitude is its
// whole square root (MagnitudesOf, for every pair of responses in range), so
// it reaches a whole number t exactly where the squares reach t × t.
struct Thresholds {
  std::int32_t weakFrom;
  std::int32_t aboveLowFrom;
  std::int32_t highFrom;
  std::int32_t strongFrom;
};
constexpr Thresholds kMagnitudeThresholds{kLowThreshold, kLowThreshold + 1, kHighThreshold, kHighThreshold + 1};
constexpr Thresholds kSquareThresholds{kLowThreshold * kLowThreshold, (kLowThreshold + 1) * (kLowThreshold + 1),
                                       kHighThreshold * kHighThreshold, (kHighThreshold + 1) * (kHighThreshold + 1)};

// The edge decision of a cell of magnitude m whose 3 × 3 and 5 × 5 windows
// have the largest magnitudes near3 and far5 (or the same of the squares).
template <const Thresholds& kFrom, typename Int>
__attribute__((always_inline)) inline Int EdgeValue(Int m, Int near3, Int far5) {
  const auto weak = m >= kFrom.weakFrom;
  const auto extended = (m >= kFrom.aboveLowFrom) & (m < kFrom.highFrom);
  const auto edge = (m >= kFrom.strongFrom) | (weak & ((near3 >= kFrom.strongFrom) | (extended & (far5 >= kFrom.strongFrom))));
  return edge ? Int{} : Int{} + 255;
}

// Cells x0 .. x0 + count - 1 of row y into out[0 .. count - 1], from the
// magnitude rows (or rows of squares) y - 2 .. y + 2 in rows[0 .. 4].
template <const Thresholds& kFrom>
__attribute__((always_inline)) inline void HysteresisRun(const std::int32_t* const (&rows)[5], std::uint32_t x0,
                                                         std::uint32_t count, std::uint8_t* out) {
  // Column maxima over rows y - 1..y + 1 and y - 2..y + 2, columns x0 - 2 .. x0 + count + 1.
  std::int32_t near[kHysteresisRun + 4];
  std::int32_t far[kHysteresisRun + 4];
  std::int32_t edges[kHysteresisRun];
  const std::int32_t* from[5];
  for (int i = 0; i < 5; ++i) from[i] = rows[i] + (x0 - 2);
  for (std::uint32_t c = 0; c < count + 4; ++c) {
    const std::int32_t inner = Larger(Larger(from[1][c], from[2][c]), from[3][c]);
    near[c] = inner;
    far[c] = Larger(Larger(from[0][c], from[4][c]), inner);
  }
  const std::int32_t* centre = from[2] + 2;
  std::uint32_t c = 0;
  for (; c + 8 <= count; c += 8) {
    auto at = [](const std::int32_t* p) __attribute__((always_inline)) { return LoadCells<Ints8>(p); };
    const Ints8 near3 = Larger(Larger(at(near + c + 1), at(near + c + 2)), at(near + c + 3));
    const Ints8 far5 =
        Larger(Larger(Larger(at(far + c), at(far + c + 1)), Larger(at(far + c + 2), at(far + c + 3))), at(far + c + 4));
    StoreCells(edges + c, EdgeValue<kFrom>(at(centre + c), near3, far5));
  }
  for (; c < count; ++c) {
    const std::int32_t near3 = Larger(Larger(near[c + 1], near[c + 2]), near[c + 3]);
    const std::int32_t far5 = Larger(Larger(Larger(far[c], far[c + 1]), Larger(far[c + 2], far[c + 3])), far[c + 4]);
    edges[c] = EdgeValue<kFrom>(centre[c], near3, far5);
  }
  NarrowCells(edges, count, out);
}

// Cells 2 .. width - 3 of intensity row y from the magnitude rows (or rows
// of squares) y - 2 .. y + 2 in rows[0 .. 4]; width is at least 5.
template <const Thresholds& kFrom>
__attribute__((always_inline)) inline void HysteresisRow(const std::int32_t* const (&rows)[5], std::uint32_t width,
                                                         std::uint8_t* intensity) {
  for (std::uint32_t x0 = 2; x0 + 2 < width; x0 += kHysteresisRun) {
    HysteresisRun<kFrom>(rows, x0, std::min(kHysteresisRun, width - 2 - x0), intensity + x0);
  }
}

}  // namespace bmptrace
