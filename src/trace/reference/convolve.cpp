// ConvolveAt, the literal weighted sum that the reference stages use.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

// The first kernel index runs over x, the second over y; callers keep the window inside the plane,
// since nothing is clipped here.
float ConvolveAt(const Plane<std::uint8_t>& intensity, const Kernel& kernel, std::int32_t size, float scale, std::int32_t centreX, std::int32_t centreY) {
  const std::int32_t half = size / 2;
  if (size <= 0) return 0.0f;
  float sum = 0.0f;
  for (std::int32_t i = 0; i < size; ++i) {
    const std::uint32_t x = static_cast<std::uint32_t>(centreX - half + i);
    for (std::int32_t j = 0; j < size; ++j) {
      const std::int32_t p = kernel[i][j] * intensity.At(x, static_cast<std::uint32_t>(centreY - half + j));
      const double t = static_cast<double>(p) * static_cast<double>(scale);
      // Rounding to single precision after every term makes the result depend on term order, so
      // these loops cannot be swapped freely.
      sum = static_cast<float>(t + static_cast<double>(sum));
    }
  }
  return sum;
}

}  // namespace bmptrace
