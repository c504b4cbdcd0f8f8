// Reference form, kept literal: the fast form (the one-sweep edge pass,
// trace/mark_edges.cpp, and stage by stage in the tests) is checked
// against it bit for bit, and a build with BMPTRACE_REFERENCE_PATH runs it.
//
// The third stage: gradient magnitude and quantised direction of every cell
// off the outermost frame, from two 3 × 3 responses over the intensity plane.
#include "platform/math.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

const Kernel kHorizontalKernel = {
    {1, 2, 1, 0, 0},
    {0, 0, 0, 0, 0},
    {-1, -2, -1, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
};

const Kernel kVerticalKernel = {
    {-1, 0, 1, 0, 0},
    {-2, 0, 2, 0, 0},
    {-1, 0, 1, 0, 0},
    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
};

std::int32_t GradientMagnitude(float h, float v) {
  const float squares = v * v + h * h;
  const float root = static_cast<float>(platform::Sqrt(static_cast<double>(squares)));
  return static_cast<std::int32_t>(root);
}

// atan2 differs between C libraries in the last bits of its result
// (platform/math.h), and the direction must not. It does not: for every pair
// of responses a picture can give (whole numbers in -1020..1020), the
// angle's double value lies far enough from each point where the rounding to
// single precision or a sector boundary would change the sector that a
// result up to two doubles above or below the one computed gives the same
// sector. The product with kDegreeFactor and the rounding to single
// precision are IEEE operations with one result on every target, so any
// atan2 within 2 ulp of this one gives the same directions.
// Gradients.EveryPairOfResponses checks this for every pair, and the golden
// list on every target; the fast form (Direction, gradient_rows.h) uses no atan2.
float GradientAngle(float h, float v) {
  const double radians = platform::Atan2(static_cast<double>(v), static_cast<double>(h));
  return static_cast<float>(radians * kDegreeFactor);
}

bool AngleInRanges(float angle, float low1, float high1, float low2, float high2) {
  return (low1 <= angle && angle <= high1) || (low2 <= angle && angle <= high2);
}

std::int32_t QuantizeAngle(float angle) {
  if (AngleInRanges(angle, -22.5f, 22.5f, 157.5f, 180.0f) ||
      AngleInRanges(angle, -180.0f, -157.5f, -180.0f, -157.5f)) {
    return 0;
  }
  if (AngleInRanges(angle, 22.5f, 67.5f, -157.5f, -112.5f)) return 45;
  if (AngleInRanges(angle, 67.5f, 112.5f, -112.5f, -67.5f)) return 90;
  if (AngleInRanges(angle, 112.5f, 157.5f, -67.5f, -22.5f)) return 135;
  return -1;
}

void ComputeGradientsReference(TraceState& state) {
  if (state.width < 3 || state.height < 3) return;
  for (std::uint32_t x = 1; x <= state.width - 2; ++x) {
    for (std::uint32_t y = 1; y <= state.height - 2; ++y) {
      const float h = ConvolveAt(state.intensity, kHorizontalKernel, 3, 1.0f, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      const float v = ConvolveAt(state.intensity, kVerticalKernel, 3, 1.0f, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      state.magnitude.At(x, y) = GradientMagnitude(h, v);
      state.direction.At(x, y) = static_cast<float>(QuantizeAngle(GradientAngle(h, v)));
    }
  }
}

}  // namespace bmptrace
