// The fast form of the double threshold, row by row. "A strong cell in the
// window" is "the largest magnitude in the window is strong", and the largest
// of a 3 × 3 or 5 × 5 window is the largest of its column maxima, which are
// formed once for a run of columns of the row.
#include <algorithm>

#include "trace/cell_vectors.h"
#include "trace/cpu_features.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

constexpr std::uint32_t kRun = 512;  // columns handled per pass

template <typename Int>
__attribute__((always_inline)) inline Int Larger(Int a, Int b) {
  return a > b ? a : b;
}

// The edge decision of a cell of magnitude m whose 3 × 3 and 5 × 5 windows
// have the largest magnitudes near3 and far5.
template <typename Int>
__attribute__((always_inline)) inline Int EdgeValue(Int m, Int near3, Int far5) {
  const auto weak = m >= kLowThreshold;
  const auto extended = (m > kLowThreshold) & (m < kHighThreshold);
  const auto edge = (m > kHighThreshold) | (weak & ((near3 > kHighThreshold) | (extended & (far5 > kHighThreshold))));
  return edge ? Int{} : Int{} + 255;
}

__attribute__((always_inline)) inline void HysteresisRun(const Plane<std::int32_t>& magnitude, std::uint32_t y,
                                                         std::uint32_t x0, std::uint32_t count,
                                                         std::int32_t* out) {
  // Column maxima over rows y - 1..y + 1 and y - 2..y + 2, columns x0 - 2 .. x0 + count + 1.
  std::int32_t near[kRun + 4];
  std::int32_t far[kRun + 4];
  const std::int32_t* rows[5];
  for (int i = 0; i < 5; ++i) rows[i] = magnitude.Row(y - 2 + static_cast<std::uint32_t>(i)) + (x0 - 2);
  for (std::uint32_t c = 0; c < count + 4; ++c) {
    const std::int32_t inner = Larger(Larger(rows[1][c], rows[2][c]), rows[3][c]);
    near[c] = inner;
    far[c] = Larger(Larger(rows[0][c], rows[4][c]), inner);
  }
  const std::int32_t* centre = rows[2] + 2;
  std::uint32_t c = 0;
  for (; c + 8 <= count; c += 8) {
    auto at = [](const std::int32_t* p) { return LoadCells<Ints8>(p); };
    const Ints8 near3 = Larger(Larger(at(near + c + 1), at(near + c + 2)), at(near + c + 3));
    const Ints8 far5 =
        Larger(Larger(Larger(at(far + c), at(far + c + 1)), Larger(at(far + c + 2), at(far + c + 3))), at(far + c + 4));
    StoreCells(out + c, EdgeValue(at(centre + c), near3, far5));
  }
  for (; c < count; ++c) {
    const std::int32_t near3 = Larger(Larger(near[c + 1], near[c + 2]), near[c + 3]);
    const std::int32_t far5 = Larger(Larger(Larger(far[c], far[c + 1]), Larger(far[c + 2], far[c + 3])), far[c + 4]);
    out[c] = EdgeValue(centre[c], near3, far5);
  }
}

__attribute__((always_inline)) inline void HysteresisAll() {
  TraceState& state = traceState;
  if (state.width < 5 || state.height < 5) return;
  for (std::uint32_t y = 2; y + 2 < state.height; ++y) {
    std::int32_t* out = state.intensity.Row(y);
    for (std::uint32_t x0 = 2; x0 + 2 < state.width; x0 += kRun) {
      const std::uint32_t count = std::min(kRun, state.width - 2 - x0);
      HysteresisRun(state.magnitude, y, x0, count, out + x0);
    }
  }
}

}  // namespace

BMPTRACE_DISPATCHED(ApplyHysteresisFast, HysteresisAll)

}  // namespace bmptrace
