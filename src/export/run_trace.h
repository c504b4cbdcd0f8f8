// One trace from a narrow input path to a narrow output path: the code path
// behind both the exported BMPTrace and the command-line tool, so that their
// outputs cannot differ. Unlike BMPTrace it says what happened.
#pragma once

#include "bitmap/file_failure.h"
#include "trace/trace_state.h"

namespace bmptrace {

struct TraceOutcome {
  enum class Step {
    kDone,    // the edge drawing was written
    kPaths,   // a path was null or too long: nothing was read or written
    kInput,   // the input could not be traced: the output was not touched
    kOutput,  // the output could not be written: no output file is left
  };
  Step step = Step::kDone;
  FileFailure failure;
  bool ok() const { return step == Step::kDone; }
};

// Runs the six stages on the picture at `inputPath` and writes the edge drawing
// to `outputPath`, with the stages of `form`. Each path with its terminating
// zero must fit in 200 bytes.
TraceOutcome RunTrace(const char* inputPath, const char* outputPath, StageForm form = kBuiltForm);

}  // namespace bmptrace
