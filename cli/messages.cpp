#include "messages.h"

#include <cstdio>
#include <cstring>

#include "trace/trace_state.h"

namespace bmptrace::tool {

void ReportProblem(const char* file, const char* reason) { std::fprintf(stderr, "bmptrace: %s: %s\n", file, reason); }

void ReportTraceFailure(const TraceOutcome& outcome, const char* input, const char* output) {
  char reason[256];
  DescribeFileFailure(outcome.failure, reason, sizeof reason);
  const char* file = outcome.step == TraceOutcome::Step::kOutput ? output : input;
  if (outcome.step == TraceOutcome::Step::kPaths) file = std::strlen(output) >= kPathCapacity ? output : input;
  ReportProblem(file, reason);
}

}  // namespace bmptrace::tool
