// The library's one exported function.
#include "bmptrace.h"

#include "export/run_trace.h"
#include "platform/text.h"
#include "trace/trace_state.h"

namespace {

// Converts a wide path into `buffer`; false when its narrow form does not fit.
// A path that is not valid UTF-16 converts to the empty path, which no file has.
bool ToNarrow(const BMPTraceChar* path, char* buffer) {
  buffer[0] = '\0';
  const auto* wide = reinterpret_cast<const char16_t*>(path);
  return bmptrace::platform::WideToNarrow(wide, buffer, bmptrace::kPathCapacity) !=
         bmptrace::platform::NarrowConversion::kTooLong;
}

}  // namespace

extern "C" BMPTRACE_API int32_t BMPTRACE_CALL BMPTrace(const BMPTraceChar* inputPath, const BMPTraceChar* outputPath) {
  if (inputPath == nullptr || outputPath == nullptr) return 0;
  char output[bmptrace::kPathCapacity];
  char input[bmptrace::kPathCapacity];
  if (!ToNarrow(outputPath, output) || !ToNarrow(inputPath, input)) return 0;
  (void)bmptrace::RunTrace(input, output);
  return 0;
}
