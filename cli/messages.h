// The tool's one-line messages on standard error, "bmptrace: FILE: reason",
// and the trace of one file with the message it calls for.
#pragma once

#include <cstdint>
#include <string>

#include "bmptrace.h"

namespace bmptrace::tool {

// `path` as a message shows it: "-" as standard input or output, and control
// characters escaped (\n, \t, \x1b), so that every message stays one line
// and nothing in a name can move the terminal's cursor.
std::string ShownName(const std::string& path);

// "bmptrace: FILE: reason\n", FILE as ShownName shows it ("standard input"
// for "-" when `isOutput` is false, "standard output" when true).
std::string ProblemLine(const std::string& file, const std::string& reason, bool isOutput = false);

// Writes a message to standard error at once.
void Report(const std::string& line);

// Traces `input` into `output` ("-": standard input, standard output) with
// `tracer` and returns the message that its failure calls for (naming the
// output when it could not be written, the input otherwise), or "" when it
// was traced. `maxPixels` is the tracer's limit (0: none), which bounds what
// is read of standard input.
std::string TraceOne(bmptrace_tracer* tracer, const std::string& input, const std::string& output,
                     std::uint64_t maxPixels);

}  // namespace bmptrace::tool
