// The library's original exported function: one working state for the whole
// library, its callers served one at a time.
#include <mutex>

#include "bmptrace.h"
#include "export/front_end.h"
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

#ifdef _WIN32
// The file layer opens UTF-8 paths through the wide calls. A path whose
// code-page form fits is converted once more: each UTF-16 unit of at most
// 199 takes at most 3 bytes.
constexpr std::size_t kFilePathCapacity = 3 * bmptrace::kPathCapacity;
bool ToFilePath(const BMPTraceChar* path, char* buffer) {
  buffer[0] = '\0';
  const auto* wide = reinterpret_cast<const char16_t*>(path);
  return bmptrace::platform::WideToUtf8(wide, buffer, kFilePathCapacity) !=
         bmptrace::platform::NarrowConversion::kTooLong;
}
#endif

}  // namespace

extern "C" BMPTRACE_API int32_t BMPTRACE_CALL BMPTrace(const BMPTraceChar* inputPath, const BMPTraceChar* outputPath) {
  if (inputPath == nullptr || outputPath == nullptr) return 0;
  char output[bmptrace::kPathCapacity];
  char input[bmptrace::kPathCapacity];
  if (!ToNarrow(outputPath, output) || !ToNarrow(inputPath, input)) return 0;
#ifdef _WIN32
  char outputFile[kFilePathCapacity];
  char inputFile[kFilePathCapacity];
  // A path the code page cannot hold converted to the empty path above.
  if (output[0] == '\0') {
    outputFile[0] = '\0';
  } else if (!ToFilePath(outputPath, outputFile)) {
    return 0;
  }
  if (input[0] == '\0') {
    inputFile[0] = '\0';
  } else if (!ToFilePath(inputPath, inputFile)) {
    return 0;
  }
#else
  const char* outputFile = output;
  const char* inputFile = input;
#endif

  // One working state for the library, its callers served one at a time;
  // no limits, one thread, and an existing output replaced, even the input.
  static std::mutex lock;
  static bmptrace::TraceState state;
  const bmptrace::TraceSettings settings;
  bmptrace::PictureSource source;
  source.path = inputFile;
  const std::lock_guard<std::mutex> serialised(lock);
  (void)bmptrace::TraceIntoFile(state, settings, source, outputFile);
  return 0;
}
