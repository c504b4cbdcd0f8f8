// The library's original exported function: one working state for the whole
// library, its callers served one at a time.
#include <mutex>

#include "bmptrace.h"
#include "export/run_trace.h"
#include "platform/text.h"
#include "trace/trace_state.h"

namespace {

// Converts a wide path into `buffer`; false when its narrow form does not fit
// or it is not valid UTF-16 (a lone surrogate): no file has such a name, and
// the call ends before the input is read.
bool ToNarrow(const BMPTraceChar* path, char* buffer) {
  const auto* wide = reinterpret_cast<const char16_t*>(path);
  return bmptrace::platform::WideToNarrow(wide, buffer, bmptrace::kPathCapacity) ==
         bmptrace::platform::NarrowConversion::kDone;
}

}  // namespace

extern "C" BMPTRACE_API int32_t BMPTRACE_CALL BMPTrace(const BMPTraceChar* inputPath, const BMPTraceChar* outputPath) {
  if (inputPath == nullptr || outputPath == nullptr) return 0;
  char output[bmptrace::kPathCapacity];
  char input[bmptrace::kPathCapacity];
  if (!ToNarrow(outputPath, output) || !ToNarrow(inputPath, input)) return 0;

  static std::mutex lock;
  static bmptrace::TraceState state;
  const std::lock_guard<std::mutex> serialised(lock);
  state.outputPath = output;
  bmptrace::PictureSource source;
  source.path = input;
  (void)bmptrace::RunTrace(state, source);
  state.outputPath = nullptr;  // the buffer ends with the call
  return 0;
}
