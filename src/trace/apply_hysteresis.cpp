// The fast form of the double threshold, plane by plane: every row through
// HysteresisRow (hysteresis_rows.h), which the one-sweep edge pass shares.
// Only the tests run it: a trace runs the sweep (mark_edges.cpp), and this
// form lets the stage-by-stage comparisons check the planes it leaves
// against the reference stage's (see edge_stages.h).
#include "trace/edge_stages.h"
#include "trace/hysteresis_rows.h"
#include "trace/stage_forms.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

__attribute__((always_inline)) inline void HysteresisAll(TraceState& state) {
  if (state.width < 5 || state.height < 5) return;
  for (std::uint32_t y = 2; y + 2 < state.height; ++y) {
    const std::int32_t* const rows[5] = {state.magnitude.Row(y - 2), state.magnitude.Row(y - 1), state.magnitude.Row(y),
                                         state.magnitude.Row(y + 1), state.magnitude.Row(y + 2)};
    HysteresisRow<kMagnitudeThresholds>(rows, state.width, state.intensity.Row(y));
  }
}

}  // namespace

void ApplyHysteresisFast(TraceState& state) { SelectStageBuild<HysteresisAll>(platform::ActiveCpuForm())(state); }

}  // namespace bmptrace
