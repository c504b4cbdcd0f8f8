// The front end for files, shared by BMPTrace, bmptrace_trace_file and the
// tool: what a trace into a named file must respect around the core, which
// sees only a source and a byte sink. The rules are the tracer's settings
// (its rule for existing outputs, and who is told of temporary files).
//
// It is also the tool's one door into the library beside bmptrace.h: the
// tool (cli/) includes nothing else of src/. What it needs beyond the public
// functions is declared or included here: the traces from a source it has
// read itself (standard input) or into its standard output, the watch of
// temporary files its signal cleanup removes, the names of temporary files
// (to find stale ones of an earlier run), how much of a BMP stream to read,
// the path separators and the processors it may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bmptrace.h"
#include "platform/output_file.h"
#include "platform/path_separators.h"
#include "platform/processors.h"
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
                      const char* outputPath, StageForm form = DefaultStageForm());
Failure TraceIntoFile(const TraceSettings& settings, const PictureSource& source, const char* outputPath,
                      StageForm form = DefaultStageForm());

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

// How many bytes of a BMP stream whose first 54 bytes are `header` a trace
// can use: the headers, the palette or masks and the pixel rows the header
// declares. A header that the trace refuses by itself (an unsupported
// compression or depth, a width or height out of range, a picture too large
// for a BMP file or of more than `maxPixels` pixels when that is not 0)
// needs nothing after it.
std::uint64_t UsableStreamBytes(const unsigned char (&header)[54], std::uint64_t maxPixels);

}  // namespace bmptrace
