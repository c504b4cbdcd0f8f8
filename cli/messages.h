// The tool's one-line messages on standard error: "bmptrace: FILE: reason".
#pragma once

#include "export/run_trace.h"

namespace bmptrace::tool {

void ReportProblem(const char* file, const char* reason);

// Names the file the failed trace is about (the input, or the output when it
// could not be written or its path is too long) and the reason.
void ReportTraceFailure(const TraceOutcome& outcome, const char* input, const char* output);

}  // namespace bmptrace::tool
