// What the tool, built with the tracer interface inside it, asks of a tracer
// beyond the public functions: to be told of its temporary output files, and
// to trace a picture held in memory into a file, or a file into memory, with
// narrow paths on every system.
#pragma once

#include <cstddef>

#include "bmptrace.h"
#include "platform/output_file.h"
#include "trace/trace_state.h"

namespace bmptrace {

// `watch` (null: none) is told of every temporary file the tracer's traces
// into files make; it must outlive them.
void WatchOutputs(bmptrace_tracer* tracer, const platform::OutputWatch* watch);

// As bmptrace_trace_file, from `source`, into the file `outputPath`.
int TraceSourceToFile(bmptrace_tracer* tracer, const PictureSource& source, const char* outputPath);

// As bmptrace_trace_memory, from `source`: *output (bmptrace_free) holds the
// *outputSize bytes of the edge drawing.
int TraceSourceToMemory(bmptrace_tracer* tracer, const PictureSource& source, void** output, std::size_t* outputSize);

}  // namespace bmptrace
