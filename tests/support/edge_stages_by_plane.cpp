/*
 * Runs one edge stage at a time over the whole planes of a TraceState. The stages hand their
 * results on through that state: the gradients turn intensity into magnitude and direction,
 * suppression reads those two and rewrites intensity, and hysteresis works on intensity again by
 * the magnitudes, so a full run calls them in that order. The loops over the rows are template
 * arguments of SelectStageBuild, which picks the build for the CPU form active at the call.
 */
#include "support/edge_stages_by_plane.h"

#include <vector>

#include "platform/cpu_features.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/hysteresis_rows.h"
#include "trace/stage_forms.h"
#include "trace/suppression_rows.h"

namespace bmptrace::testing {

namespace {

// Each row of cells is widened to 32 bits once, into a ring of three rows.
__attribute__((always_inline)) inline void GradientsAll(TraceState& state) {
  if (state.width < 3 || state.height < 3) return;
  const std::uint64_t stride = state.magnitude.Stride();
  std::vector<std::int32_t> ring(3 * stride);
  // Row y lives in slot y % 3, so rows y - 1, y and y + 1 never share one: widening row 5
  // overwrites row 2, which was last needed at y = 3.
  auto row = [&](std::uint32_t y) { return ring.data() + (y % 3) * stride; };
  WidenCells(state.intensity.Row(0), state.width, row(0));
  WidenCells(state.intensity.Row(1), state.width, row(1));
  for (std::uint32_t y = 1; y + 1 < state.height; ++y) {
    WidenCells(state.intensity.Row(y + 1), state.width, row(y + 1));
    GradientRow<true>(row(y - 1), row(y), row(y + 1), state.width, state.magnitude.Row(y), state.direction.Row(y));
  }
}

// Each row of cells widened to 32 bits, suppressed and narrowed back.
__attribute__((always_inline)) inline void SuppressAll(TraceState& state) {
  if (state.width < 3 || state.height < 3) return;
  std::vector<std::int32_t> wide(state.width);
  for (std::uint32_t y = 1; y + 1 < state.height; ++y) {
    // The whole row goes out and back, so the cells SuppressRow leaves alone, such as those of
    // direction -1, return with their old values.
    WidenCells(state.intensity.Row(y), state.width, wide.data());
    SuppressRow(state.magnitude.Row(y - 1), state.magnitude.Row(y), state.magnitude.Row(y + 1),
                state.direction.Row(y), state.width, wide.data());
    NarrowCells(wide.data(), state.width, state.intensity.Row(y));
  }
}

__attribute__((always_inline)) inline void HysteresisAll(TraceState& state) {
  if (state.width < 5 || state.height < 5) return;
  // Two rows of magnitudes are needed on either side of y, so a height of 5 leaves only y = 2.
  for (std::uint32_t y = 2; y + 2 < state.height; ++y) {
    const std::int32_t* const rows[5] = {state.magnitude.Row(y - 2), state.magnitude.Row(y - 1), state.magnitude.Row(y),
                                         state.magnitude.Row(y + 1), state.magnitude.Row(y + 2)};
    HysteresisRow<kMagnitudeThresholds>(rows, state.width, state.intensity.Row(y));
  }
}

}  // namespace

void ComputeGradientsFast(TraceState& state) { SelectStageBuild<GradientsAll>(platform::ActiveCpuForm())(state); }
void SuppressNonMaximaFast(TraceState& state) { SelectStageBuild<SuppressAll>(platform::ActiveCpuForm())(state); }
void ApplyHysteresisFast(TraceState& state) { SelectStageBuild<HysteresisAll>(platform::ActiveCpuForm())(state); }

void ComputeGradients(TraceState& state, StageForm form) {
  form == StageForm::kReference ? ComputeGradientsReference(state) : ComputeGradientsFast(state);
}
void SuppressNonMaxima(TraceState& state, StageForm form) {
  form == StageForm::kReference ? SuppressNonMaximaReference(state) : SuppressNonMaximaFast(state);
}
void ApplyHysteresis(TraceState& state, StageForm form) {
  form == StageForm::kReference ? ApplyHysteresisReference(state) : ApplyHysteresisFast(state);
}

}  // namespace bmptrace::testing
