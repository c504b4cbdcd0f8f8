/*
 * Turns a recorded failure into one line of English, choosing the text by problem and adding the
 * header value or the system's reason where that case uses one.
 */
#include "bitmap/file_failure.h"

#include <cinttypes>
#include <cstdio>

#include "platform/file.h"

namespace bmptrace {

void DescribeFileFailure(const FileFailure& failure, char* text, std::size_t capacity) {
  // With no room even for the terminating zero, text stays untouched; otherwise snprintf cuts a
  // long message to capacity - 1 characters and ends it with a zero.
  if (capacity == 0) return;
  const long long value = static_cast<long long>(failure.value);
  // Fetched for every problem, but only the open and write cases print it, and only for a nonzero
  // code.
  const char* reason = platform::DescribeSystemError(failure.systemError);
  switch (failure.problem) {
    case FileProblem::kNone: std::snprintf(text, capacity, "done"); break;
    case FileProblem::kCannotOpen:
      if (failure.systemError != 0) {
        std::snprintf(text, capacity, "cannot open (%s)", reason);
      } else {
        std::snprintf(text, capacity, "cannot open");
      }
      break;
    case FileProblem::kNotBmp: std::snprintf(text, capacity, "not a BMP file"); break;
    case FileProblem::kHeaderCutShort: std::snprintf(text, capacity, "header cut short"); break;
    case FileProblem::kUnsupportedCompression:
      std::snprintf(text, capacity, "unsupported compression %lld", value);
      break;
    // The 3 is fixed in the text because value holds the bit count here: 24 gives "unsupported
    // compression 3 at 24 bits per pixel".
    case FileProblem::kBitFieldsNotSixteenBits:
      std::snprintf(text, capacity, "unsupported compression 3 at %lld bits per pixel", value);
      break;
    case FileProblem::kUnsupportedBitCount:
      std::snprintf(text, capacity, "unsupported bit count %lld", value);
      break;
    case FileProblem::kInvalidWidth: std::snprintf(text, capacity, "invalid width %lld", value); break;
    case FileProblem::kTopDown:
      std::snprintf(text, capacity, "top-down pictures are not supported");
      break;
    case FileProblem::kInvalidHeight: std::snprintf(text, capacity, "invalid height %lld", value); break;
    case FileProblem::kOutOfMemory: std::snprintf(text, capacity, "out of memory"); break;
    case FileProblem::kPictureTooLarge: std::snprintf(text, capacity, "picture too large"); break;
    case FileProblem::kCannotWrite:
      if (failure.systemError != 0) {
        std::snprintf(text, capacity, "cannot write (%s)", reason);
      } else {
        std::snprintf(text, capacity, "cannot write");
      }
      break;
    case FileProblem::kPathTooLong:
      // 199 bytes and the terminating zero fill the 200 a path may take.
      std::snprintf(text, capacity, "path too long (at most 199 bytes)");
      break;
    case FileProblem::kNoPath: std::snprintf(text, capacity, "no path given"); break;
  }
}

}  // namespace bmptrace
