// What the JavaScript side calls beyond the public functions: the limits as
// doubles, since a 64-bit integer does not cross into JavaScript as one
// number (every whole number up to 2^53 does, exactly, as a double); and the
// trace of pixels that lie outside the module's memory, brought in a band of
// rows at a time.
#include <emscripten.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "bmptrace.h"
#include "export/pixel_trace.h"

namespace {

// A limit from JavaScript: a whole number from 0 to 2^53, or false.
bool WholeLimit(double value, std::uint64_t& limit) {
  if (!(value >= 0 && value <= 9007199254740992.0) || std::floor(value) != value) return false;
  limit = static_cast<std::uint64_t>(value);
  return true;
}

}  // namespace

// Rows first .. first + count - 1 of the picture of the trace under way into
// its band (index.js sets fetchPixelRows for the call).
EM_JS(void, bmptrace_js_fetch_rows, (std::int32_t first, std::int32_t count), {
  Module['fetchPixelRows'](first, count);
});

extern "C" __attribute__((used, visibility("default"))) int bmptrace_js_set_limits(bmptrace_tracer* tracer,
                                                                                   double maxPixels,
                                                                                   double maxMemory) {
  std::uint64_t pixels = 0;
  std::uint64_t memory = 0;
  if (!WholeLimit(maxPixels, pixels) || !WholeLimit(maxMemory, memory)) return BMPTRACE_E_INVALID_ARGUMENT;
  return bmptrace_set_limits(tracer, pixels, memory);
}

// As bmptrace_trace_pixels into a plane `width` bytes a row, of a picture
// whose rows come `bandRows` at a time into `band`, `stride` bytes apart:
// the luminance of each band is taken while it is in the cache, and the
// picture is never held whole in the module's memory.
extern "C" __attribute__((used, visibility("default"))) int bmptrace_js_trace_pixel_bands(
    bmptrace_tracer* tracer, const std::uint8_t* band, std::int32_t width, std::int32_t height, std::size_t stride,
    int format, std::int32_t bandRows, std::uint8_t* edges) {
  bmptrace::PixelBands bands;
  bands.fetch = [](void*, std::int32_t first, std::int32_t count) { bmptrace_js_fetch_rows(first, count); };
  bands.rows = bandRows;
  bmptrace::PixelArray array;
  array.pixels = band;
  array.width = width;
  array.height = height;
  array.stride = stride;
  array.format = static_cast<bmptrace::PixelFormat>(format);
  array.bands = &bands;
  return bmptrace::TracePixelArray(tracer, array, edges, width > 0 ? static_cast<std::size_t>(width) : 0);
}
