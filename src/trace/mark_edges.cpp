// The fast form of the three edge stages (gradients, suppression and the
// double threshold) in one sweep down the rows. Run one after another, the
// stages pass whole planes of magnitudes and directions between them; here
// each row of them is used as soon as it exists and then dropped, so the
// magnitude and direction planes hold only their last kMagnitudeRows and
// kDirectionRows rows (row y in row y mod that count), and every cell is
// visited once while it is in the cache. The edge map in `intensity` is the
// same, cell for cell, because at step t
//
//   - gradient row t reads intensity rows t - 1 .. t + 1, which still hold the
//     smoothed values: only rows above t - 1 have been rewritten;
//   - then the suppression rewrites intensity row t - 1 from magnitude rows
//     t - 2 .. t and the directions of row t - 1;
//   - then the double threshold rewrites row t - 2 from magnitude rows
//     t - 4 .. t, after that row's suppression, as when the stages run in turn.
//
// The double threshold rewrites every cell two or more from the border of a
// picture at least 5 × 5, so there only the ring one cell from the border
// keeps what the suppression gives: inside it no cell is suppressed and no
// direction formed.
#include <algorithm>
#include <cstring>

#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/hysteresis_rows.h"
#include "trace/stage_forms.h"
#include "trace/suppression_rows.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

__attribute__((always_inline)) inline void SweepAll(TraceState& state) {
  const std::uint32_t width = state.width;
  const std::uint32_t height = state.height;
  if (width < 3 || height < 3) return;
  const bool threshold = width >= 5 && height >= 5;
  auto magnitude = [&state](std::uint32_t y) { return state.magnitude.Row(y & (kMagnitudeRows - 1)); };
  auto direction = [&state](std::uint32_t y) { return state.direction.Row(y & (kDirectionRows - 1)); };
  // The frame of the magnitude plane reads as no gradient: the first and last
  // cell of a row are never written, row 0 starts zero and the bottom row is
  // cleared when the sweep reaches it.
  for (std::uint32_t r = 0; r < std::min(kMagnitudeRows, height); ++r) {
    std::memset(state.magnitude.Row(r), 0, width * sizeof(std::int32_t));
  }
  for (std::uint32_t t = 1; t < height; ++t) {
    if (t + 1 < height) {
      const std::int32_t* up = state.intensity.Row(t - 1);
      const std::int32_t* mid = state.intensity.Row(t);
      const std::int32_t* down = state.intensity.Row(t + 1);
      float* directions = direction(t);
      if (!threshold || t == 1 || t + 2 == height) {
        GradientRow<true>(up, mid, down, width, magnitude(t), directions);
      } else {
        GradientRow<false>(up, mid, down, width, magnitude(t), directions);
        directions[1] = DirectionAt(up, mid, down, 1);
        directions[width - 2] = DirectionAt(up, mid, down, width - 2);
      }
    } else {
      std::memset(magnitude(t), 0, width * sizeof(std::int32_t));
    }
    if (t >= 2) {
      const std::uint32_t y = t - 1;
      const std::int32_t* up = magnitude(y - 1);
      const std::int32_t* mid = magnitude(y);
      const std::int32_t* down = magnitude(y + 1);
      const float* directions = direction(y);
      std::int32_t* cells = state.intensity.Row(y);
      if (!threshold || y == 1 || y + 2 == height) {
        SuppressRow(up, mid, down, directions, width, cells);
      } else {
        for (const std::uint32_t x : {1u, width - 2}) {
          cells[x] = Suppressed<std::int32_t, float>(up, mid, down, directions, x, cells[x]);
        }
      }
    }
    if (threshold && t >= 4) {
      const std::uint32_t y = t - 2;
      const std::int32_t* const rows[5] = {magnitude(y - 2), magnitude(y - 1), magnitude(y), magnitude(y + 1),
                                           magnitude(y + 2)};
      HysteresisRow(rows, width, state.intensity.Row(y));
    }
  }
}

}  // namespace

void MarkEdgesFast(TraceState& state) { SelectStageBuild<SweepAll>(platform::ActiveCpuForm())(state); }

}  // namespace bmptrace
