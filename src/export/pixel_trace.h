// What the JavaScript package's module (js/src/module.cpp) asks of a tracer
// beyond the public functions: a trace of pixels that come in bands, which
// the module brings from outside its memory a band at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmptrace.h"
#include "trace/trace_io.h"

namespace bmptrace {

// As bmptrace_trace_pixels, of `array`, which may come in bands
// (trace/trace_io.h): the status, and the tracer's message for it.
int TracePixelArray(bmptrace_tracer* tracer, const PixelArray& array, std::uint8_t* edges, std::size_t edgesStride);

}  // namespace bmptrace
