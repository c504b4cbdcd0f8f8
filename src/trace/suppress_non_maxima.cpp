// The fast form of the suppression, column by column, 8 cells at a time: all
// four neighbour tests are made for every cell and the cell's direction picks
// one, so that no branch depends on the picture.
#include "trace/cell_vectors.h"
#include "trace/cpu_features.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// The suppression of cell y of column c, with its neighbour columns l and r;
// `kept` is the cell's value when its direction is none of the four.
template <typename Int, typename Float>
__attribute__((always_inline)) inline Int Suppressed(const std::int32_t* l, const std::int32_t* c,
                                                     const std::int32_t* r, const float* direction,
                                                     std::uint32_t y, Int kept) {
  Int m, d;
  Int right, left, rightBelow, leftAbove, below, above, rightAbove, leftBelow;
  if constexpr (sizeof(Int) == 4) {
    m = c[y];
    d = static_cast<std::int32_t>(direction[y]);
    right = r[y], left = l[y], rightBelow = r[y + 1], leftAbove = l[y - 1];
    below = c[y + 1], above = c[y - 1], rightAbove = r[y - 1], leftBelow = l[y + 1];
  } else {
    m = LoadCells<Int>(c + y);
    d = __builtin_convertvector(LoadCells<Float>(direction + y), Int);
    right = LoadCells<Int>(r + y), left = LoadCells<Int>(l + y);
    rightBelow = LoadCells<Int>(r + y + 1), leftAbove = LoadCells<Int>(l + y - 1);
    below = LoadCells<Int>(c + y + 1), above = LoadCells<Int>(c + y - 1);
    rightAbove = LoadCells<Int>(r + y - 1), leftBelow = LoadCells<Int>(l + y + 1);
  }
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

__attribute__((always_inline)) inline void SuppressAll() {
  TraceState& state = traceState;
  if (state.width < 3 || state.height < 3) return;
  const std::uint32_t last = state.height - 2;
  for (std::uint32_t x = 1; x + 1 < state.width; ++x) {
    const std::int32_t* l = state.magnitude.Column(x - 1);
    const std::int32_t* c = state.magnitude.Column(x);
    const std::int32_t* r = state.magnitude.Column(x + 1);
    const float* direction = state.direction.Column(x);
    std::int32_t* intensity = state.intensity.Column(x);
    std::uint32_t y = 1;
    for (; y + 7 <= last; y += 8) {
      StoreCells(intensity + y, Suppressed<Ints8, Floats8>(l, c, r, direction, y, LoadCells<Ints8>(intensity + y)));
    }
    for (; y <= last; ++y) intensity[y] = Suppressed<std::int32_t, float>(l, c, r, direction, y, intensity[y]);
  }
}

}  // namespace

BMPTRACE_DISPATCHED(SuppressNonMaximaFast, SuppressAll)

}  // namespace bmptrace
