// The fast form of the gradient stage, plane by plane: every row through
// GradientRow (gradient_rows.h), which the one-sweep edge pass shares.
// Only the tests run it: a trace runs the sweep (mark_edges.cpp), and this
// form lets the stage-by-stage comparisons check the planes it leaves
// against the reference stage's (see edge_stages.h).
#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/stage_forms.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// Each row of cells is widened to 32 bits once, into a ring of three rows
// (the tests that run this form have memory to spare; without it the stage
// does nothing).
__attribute__((always_inline)) inline void GradientsAll(TraceState& state) {
  if (state.width < 3 || state.height < 3) return;
  const std::uint64_t stride = state.magnitude.Stride();
  auto* wide = static_cast<std::int32_t*>(platform::Allocate(3 * stride * sizeof(std::int32_t)));
  if (wide == nullptr) return;
  auto row = [&](std::uint32_t y) { return wide + (y % 3) * stride; };
  WidenCells(state.intensity.Row(0), state.width, row(0));
  WidenCells(state.intensity.Row(1), state.width, row(1));
  for (std::uint32_t y = 1; y + 1 < state.height; ++y) {
    WidenCells(state.intensity.Row(y + 1), state.width, row(y + 1));
    GradientRow<true>(row(y - 1), row(y), row(y + 1), state.width, state.magnitude.Row(y), state.direction.Row(y));
  }
  platform::Release(wide);
}

}  // namespace

std::int32_t DirectionOf(std::int32_t h, std::int32_t v) { return Direction(h, v); }

std::int32_t MagnitudeOf(std::int32_t squares) {
  return static_cast<std::int32_t>(__builtin_sqrtf(static_cast<float>(squares)));
}

void ComputeGradientsFast(TraceState& state) { SelectStageBuild<GradientsAll>(platform::ActiveCpuForm())(state); }

}  // namespace bmptrace
