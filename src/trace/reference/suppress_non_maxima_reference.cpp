// Reference form, kept literal: the fast form (the one-sweep edge pass,
// trace/mark_edges.cpp, and stage by stage in the tests) is checked
// against it bit for bit, and a build with BMPTRACE_REFERENCE_PATH runs it.
//
// The fourth stage: a cell whose magnitude is strictly greater than both of
// its neighbours along its direction becomes 0 (an edge), any other 255. A
// cell whose direction is -1 keeps its value.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

bool IsLocalMaximum(std::int32_t centre, std::int32_t neighbour1, std::int32_t neighbour2) {
  return centre > neighbour1 && centre > neighbour2;
}

void SuppressNonMaximaReference(TraceState& state) {
  if (state.width < 3 || state.height < 3) return;
  const Plane<std::int32_t>& magnitude = state.magnitude;
  for (std::uint32_t y = 1; y <= state.height - 2; ++y) {
    for (std::uint32_t x = 1; x <= state.width - 2; ++x) {
      // The two neighbours along the direction, x to the right, y downwards.
      std::int32_t first;
      std::int32_t second;
      switch (static_cast<std::int32_t>(state.direction.At(x, y))) {
        case 0:
          first = magnitude.At(x + 1, y);
          second = magnitude.At(x - 1, y);
          break;
        case 45:
          first = magnitude.At(x + 1, y + 1);
          second = magnitude.At(x - 1, y - 1);
          break;
        case 90:
          first = magnitude.At(x, y + 1);
          second = magnitude.At(x, y - 1);
          break;
        case 135:
          first = magnitude.At(x + 1, y - 1);
          second = magnitude.At(x - 1, y + 1);
          break;
        default:
          continue;
      }
      state.intensity.At(x, y) = IsLocalMaximum(magnitude.At(x, y), first, second) ? 0 : 255;
    }
  }
}

}  // namespace bmptrace
