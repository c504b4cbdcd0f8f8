#include "export/run_trace.h"

#include <cstring>

#include "platform/memory.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// Copies `path` with its zero into `buffer` of kPathCapacity bytes; false,
// copying nothing, when it does not fit. A path is never cut: a cut path can
// name another file.
bool CopyPath(const char* path, char* buffer) {
  const std::size_t length = strnlen(path, kPathCapacity);
  if (length >= kPathCapacity) return false;
  std::memcpy(buffer, path, length + 1);
  return true;
}

TraceOutcome Failed(TraceOutcome::Step step, const FileFailure& failure) {
  TraceOutcome outcome;
  outcome.step = step;
  outcome.failure = failure;
  return outcome;
}

}  // namespace

TraceOutcome RunTrace(const char* inputPath, const char* outputPath, StageForm form) {
  if (inputPath == nullptr || outputPath == nullptr) {
    return Failed(TraceOutcome::Step::kPaths, FileFailure{FileProblem::kNoPath, 0, 0});
  }
  char input[kPathCapacity];
  char output[kPathCapacity];
  if (!CopyPath(outputPath, output) || !CopyPath(inputPath, input)) {
    return Failed(TraceOutcome::Step::kPaths, FileFailure{FileProblem::kPathTooLong, 0, 0});
  }
  std::memcpy(traceState.outputPath, output, sizeof output);

  FileFailure failure;
  if (LoadIntensity(input, &failure, form) != 0) {
    // Nothing more runs: the output file is not created, truncated or touched.
    platform::ReleaseSpareBlock();
    return Failed(TraceOutcome::Step::kInput, failure);
  }
  SmoothIntensity(form);
  MarkEdges(form);
  SaveEdgeImage(&failure, form);
  ReleasePlanes();
  platform::ReleaseSpareBlock();
  if (failure.problem != FileProblem::kNone) return Failed(TraceOutcome::Step::kOutput, failure);
  return TraceOutcome{};
}

}  // namespace bmptrace
