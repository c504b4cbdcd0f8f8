#include "platform/math.h"

#include <cfloat>
#include <cmath>

// Every float and double operation must round to its own type, as IEEE
// arithmetic does on every target; the x87 unit of 32-bit x86 keeps 80-bit
// intermediates instead, unless the build uses SSE2 (cmake/Exactness.cmake).
static_assert(FLT_EVAL_METHOD == 0, "floating-point intermediates wider than their type: build with -msse2 -mfpmath=sse");

namespace bmptrace::platform {

double Floor(double x) { return std::floor(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }

}  // namespace bmptrace::platform
