// Reference form, kept literal: the fast form (the one-sweep edge pass,
// trace/mark_edges.cpp, and stage by stage in the tests) is checked
// against it bit for bit, and a build with BMPTRACE_REFERENCE_PATH runs it.
//
// The fifth stage: the double threshold. Every cell at a distance of two or
// more from the border becomes 0 (edge) or 255 from the magnitude plane alone:
// strong cells (above 80) are edges, cells below 65 are not, and a weak cell is
// an edge when a strong cell lies in its 3 × 3 window or, for 66..79, in its
// 5 × 5 window. There is no propagation along chains of weak cells.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// True when a cell of magnitude above the high threshold lies within
// `reach` cells of (x, y) in both directions, the cell itself included.
bool StrongCellNear(const Plane<std::int32_t>& magnitude, std::uint32_t x, std::uint32_t y, std::uint32_t reach) {
  for (std::uint32_t i = x - reach; i <= x + reach; ++i) {
    for (std::uint32_t j = y - reach; j <= y + reach; ++j) {
      if (magnitude.At(i, j) > kHighThreshold) return true;
    }
  }
  return false;
}

}  // namespace

void ApplyHysteresisReference(TraceState& state) {
  if (state.width < 5 || state.height < 5) return;
  for (std::uint32_t y = 2; y <= state.height - 3; ++y) {
    for (std::uint32_t x = 2; x <= state.width - 3; ++x) {
      const std::int32_t m = state.magnitude.At(x, y);
      bool edge;
      if (m < kLowThreshold) {
        edge = false;
      } else if (m > kHighThreshold) {
        edge = true;
      } else {
        edge = StrongCellNear(state.magnitude, x, y, 1);
        if (!edge && m > kLowThreshold && m < kHighThreshold) edge = StrongCellNear(state.magnitude, x, y, 2);
      }
      state.intensity.At(x, y) = edge ? 0 : 255;
    }
  }
}

}  // namespace bmptrace
