// The tool's one-line messages on standard error: "bmptrace: FILE: reason".
#pragma once

#include "bmptrace.h"

namespace bmptrace::tool {

void ReportProblem(const char* file, const char* reason);

// Traces `input` into `output` with `tracer`; on failure reports the file the
// failure is about (the output when it could not be written, the input
// otherwise) with the tracer's reason. Returns the status.
int TraceAndReport(bmptrace_tracer* tracer, const char* input, const char* output);

}  // namespace bmptrace::tool
