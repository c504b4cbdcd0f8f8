// The fast form of the suppression, plane by plane: every row through
// SuppressRow (suppression_rows.h), which the one-sweep edge pass shares.
// Only the tests run it: a trace runs the sweep (mark_edges.cpp), and this
// form lets the stage-by-stage comparisons check the planes it leaves
// against the reference stage's (see edge_stages.h).
#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/stage_forms.h"
#include "trace/suppression_rows.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// Each row of cells widened to 32 bits, suppressed and narrowed back (the
// tests that run this form have memory to spare; without it the stage does
// nothing).
__attribute__((always_inline)) inline void SuppressAll(TraceState& state) {
  if (state.width < 3 || state.height < 3) return;
  auto* wide = static_cast<std::int32_t*>(platform::Allocate(state.width * sizeof(std::int32_t)));
  if (wide == nullptr) return;
  for (std::uint32_t y = 1; y + 1 < state.height; ++y) {
    WidenCells(state.intensity.Row(y), state.width, wide);
    SuppressRow(state.magnitude.Row(y - 1), state.magnitude.Row(y), state.magnitude.Row(y + 1),
                state.direction.Row(y), state.width, wide);
    NarrowCells(wide, state.width, state.intensity.Row(y));
  }
  platform::Release(wide);
}

}  // namespace

void SuppressNonMaximaFast(TraceState& state) { SelectStageBuild<SuppressAll>(platform::ActiveCpuForm())(state); }

}  // namespace bmptrace
