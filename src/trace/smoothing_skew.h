// The skewed copies of a full strip, 32 cells at a time. The ring of
// smoothing_strip.h holds cell (x0 - 2 + c, r - 3c) in ring row r, column c:
// a ring row takes each column from a row 3 further up than the column
// before, and a plane row of the strip's lanes lies on a diagonal of the
// ring. Rather than one cell at a time, these copies move a whole row of 32
// cells through five blends: stage b takes the lanes whose bit b is set
// from the row 3 × 2^b earlier of its input, which it keeps in a circular
// history, so that lane k comes out 3k rows late. Going into the ring, plane
// row y comes out as the columns 0 .. 31 of ring row y; coming back, with
// the lanes whose bit is clear taken instead, ring rows n - 93 + 3k (lane k)
// come out together when ring row n goes in: the plane row n - 99.
#pragma once

#include <cstdint>

#include "trace/cell_vectors.h"

namespace bmptrace::smoothing {

constexpr int kSkewLanes = 32;
constexpr int kSkewStages = 5;  // 2^5 lanes
// Stage b keeps its last 4 << b inputs (3 × 2^b + 1 are needed), from row
// (4 << b) - 4 of the history.
constexpr int kSkewHistoryRows = (4 << kSkewStages) - 4;

struct SkewHistory {
  std::uint8_t rows[kSkewHistoryRows][kSkewLanes];
};

// The lanes stage b takes from the earlier row: [set][b][k] is all ones
// where bit b of k is `set`.
struct SkewTakes {
  std::uint8_t lanes[2][kSkewStages][kSkewLanes];
};
constexpr SkewTakes MakeSkewTakes() {
  SkewTakes takes{};
  for (int set = 0; set < 2; ++set) {
    for (int b = 0; b < kSkewStages; ++b) {
      for (int k = 0; k < kSkewLanes; ++k) takes.lanes[set][b][k] = ((k >> b) & 1) == set ? 0xFF : 0;
    }
  }
  return takes;
}
inline constexpr SkewTakes kSkewTakes = MakeSkewTakes();

// Puts `row`, the n-th input, through the stages; with `set` true lane k of
// the result is lane k of input n - 3k, with `set` false that of input
// n - 3 (31 - k).
template <bool set>
__attribute__((always_inline)) inline Bytes32 SkewRow(SkewHistory& history, std::int64_t n, Bytes32 row) {
  const std::uint64_t at = static_cast<std::uint64_t>(n);
#pragma GCC unroll 5
  for (int b = 0; b < kSkewStages; ++b) {
    const std::uint64_t size = std::uint64_t{4} << b;
    std::uint8_t(*const slots)[kSkewLanes] = history.rows + (size - 4);
    const Bytes32 earlier = LoadCells<Bytes32>(slots[(at - (std::uint64_t{3} << b)) & (size - 1)]);
    StoreCells(slots[at & (size - 1)], row);
    row = LoadCells<Bytes32>(kSkewTakes.lanes[set][b]) ? earlier : row;
  }
  return row;
}

}  // namespace bmptrace::smoothing
