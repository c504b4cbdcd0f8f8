// What the JavaScript side calls beyond the public functions: the limits as
// doubles, since a 64-bit integer does not cross into JavaScript as one
// number (every whole number up to 2^53 does, exactly, as a double).
#include <cmath>
#include <cstdint>

#include "bmptrace.h"

namespace {

// A limit from JavaScript: a whole number from 0 to 2^53, or false.
bool WholeLimit(double value, std::uint64_t& limit) {
  if (!(value >= 0 && value <= 9007199254740992.0) || std::floor(value) != value) return false;
  limit = static_cast<std::uint64_t>(value);
  return true;
}

}  // namespace

extern "C" __attribute__((used, visibility("default"))) int bmptrace_js_set_limits(bmptrace_tracer* tracer,
                                                                                   double maxPixels,
                                                                                   double maxMemory) {
  std::uint64_t pixels = 0;
  std::uint64_t memory = 0;
  if (!WholeLimit(maxPixels, pixels) || !WholeLimit(maxMemory, memory)) return BMPTRACE_E_INVALID_ARGUMENT;
  return bmptrace_set_limits(tracer, pixels, memory);
}
