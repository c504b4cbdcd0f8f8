// The front end for files, shared by BMPTrace, bmptrace_trace_file and the
// tool: what a trace into a named file must respect around the core, which
// sees only a source and a byte sink. The rules are the tracer's settings
// (its rule for existing outputs, and who is told of temporary files).
#pragma once

#include <cstddef>
#include <cstdio>

#include "bmptrace.h"
#include "platform/output_file.h"
#include "trace/trace_state.h"

namespace bmptrace {

// Traces `source` into the file `outputPath`. Refused before the input is
// read when the settings' rules refuse that file: kSameFile for the input
// itself (through links, or as another hard link of it) unless
// `settings.outputMayBeInput`; kOutputExists for an existing output that
// `settings.outputOptions` may not replace. The output appears complete or
// not at all (platform/output_file.h: a temporary file beside it, which
// takes its name once complete, and which `settings.outputOptions.watch` is
// told of). `state` holds the trace's working buffers (BMPTrace keeps one).
Failure TraceIntoFile(TraceState& state, const TraceSettings& settings, const PictureSource& source,
                      const char* outputPath, StageForm form = kBuiltForm);
Failure TraceIntoFile(const TraceSettings& settings, const PictureSource& source, const char* outputPath,
                      StageForm form = kBuiltForm);

// What the tool, built with the tracer interface inside it, asks of a tracer
// beyond the public functions.
//
// `watch` (null: none) is told of every temporary file the tracer's traces
// into files make; it must outlive them.
void WatchOutputs(bmptrace_tracer* tracer, const platform::OutputWatch* watch);

// As bmptrace_trace_file, from `source`, into the file `outputPath`.
int TraceSourceToFile(bmptrace_tracer* tracer, const PictureSource& source, const char* outputPath);

// As bmptrace_trace_memory, from `source`: *output (bmptrace_free) holds the
// *outputSize bytes of the edge drawing.
int TraceSourceToMemory(bmptrace_tracer* tracer, const PictureSource& source, void** output, std::size_t* outputSize);

// From `source` into the open `stream` (standard output), written as the
// encoder makes its bands and left open: the trace holds what a trace into
// a file holds, not the whole drawing. Nothing is written when the picture
// is refused or cannot be read.
int TraceSourceToStream(bmptrace_tracer* tracer, const PictureSource& source, std::FILE* stream);

}  // namespace bmptrace
