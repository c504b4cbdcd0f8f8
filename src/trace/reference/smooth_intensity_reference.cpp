// Reference form, kept literal: the fast form (trace/smooth_intensity.cpp) is checked
// against it bit for bit, and a build with BMPTRACE_REFERENCE_PATH runs it.
//
// The second stage: the 5 × 5 Gaussian smoothing of the intensity plane, in
// place. Each cell is replaced as soon as it is computed, and the cells after
// it read the replaced value, so the order of traversal (columns left to
// right, each top to bottom) decides the result.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

const Kernel kSmoothingKernel = {
    {2, 4, 5, 4, 2},
    {4, 9, 12, 9, 4},
    {5, 12, 15, 12, 5},
    {4, 9, 12, 9, 4},
    {2, 4, 5, 4, 2},
};

void SmoothIntensityReference(TraceState& state) {
  if (state.width < 5 || state.height < 5) return;
  for (std::uint32_t x = 2; x <= state.width - 3; ++x) {
    for (std::uint32_t y = 2; y <= state.height - 3; ++y) {
      const float v = ConvolveAt(state.intensity, kSmoothingKernel, 5, kSmoothingScale, static_cast<std::int32_t>(x),
                                 static_cast<std::int32_t>(y));
      // Never negative and at most 255: truncation is the floor, and fits a cell.
      state.intensity.At(x, y) = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
    }
  }
}

}  // namespace bmptrace
