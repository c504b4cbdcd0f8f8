/*
 * Turns a Failure into a line of English. DescribeFailure takes the fixed phrase from ProblemText
 * and, depending on the problem, adds the header value or the system's error text, or puts a more
 * specific sentence in its place. Cases that have written their text return; those that break
 * reach the last snprintf, which writes the bare phrase.
 */
#include "platform/failure.h"

#include <cstdio>

#include "platform/file.h"

namespace bmptrace {

const char* ProblemText(int problem) {
  // Indexed by the value of Problem, so the order must follow the enum: entry 4 belongs to
  // kUnsupportedCompression. A new reason needs its text here and a higher kProblemCount; an entry
  // left out at the end would be a null pointer.
  static const char* const kTexts[kProblemCount] = {
      "success",
      "cannot open",
      "not a BMP file",
      "header cut short",
      "unsupported compression",
      "bit-field masks are supported at 16 bits per pixel only",
      "unsupported bit count",
      "invalid width",
      "top-down pictures are not supported",
      "invalid height",
      "out of memory",
      "picture too large",
      "cannot write",
      "path too long",
      "null argument",
      "invalid size",
      "stride smaller than a row",
      "buffer too small",
      "sizes too large to multiply",
      "unknown pixel format",
      "invalid path",
      "cannot read",
      "too many pixels",
      "over the memory limit",
      "exists; use -f to overwrite",
      "the output is the input",
      "invalid argument",
  };
  // Takes in plain status numbers too: -1 and 27 both end here.
  if (problem < 0 || problem >= kProblemCount) return "unknown status";
  return kTexts[problem];
}

void DescribeFailure(const Failure& failure, char* text, std::size_t capacity) {
  // Without room for even the terminating zero, `text` stays untouched; longer descriptions are
  // cut to fit by snprintf.
  if (capacity == 0) return;
  const long long value = static_cast<long long>(failure.value);
  const char* base = ProblemText(static_cast<int>(failure.problem));
  switch (failure.problem) {
    case Problem::kCannotOpen:
    case Problem::kCannotRead:
    case Problem::kCannotWrite:
      // A code of 0 means the system gave no reason, so the phrase stands without brackets.
      if (failure.systemError != 0) {
        std::snprintf(text, capacity, "%s (%s)", base, platform::DescribeSystemError(failure.systemError));
        return;
      }
      break;
    case Problem::kUnsupportedCompression: {
      // The format by its name where it has one; the number otherwise.
      const char* named = nullptr;
      switch (failure.value) {
        case 1: named = "run-length encoded (RLE8) pictures are not supported"; break;
        case 2: named = "run-length encoded (RLE4) pictures are not supported"; break;
        case 4:
        case 5: named = "embedded PNG/JPEG data is not supported"; break;
        case 6: named = "bit-field masks with alpha (compression 6) are not supported"; break;
        case kOs2CoreHeader: named = "OS/2 1.x bitmaps are not supported"; break;
        default: break;
      }
      if (named != nullptr) {
        std::snprintf(text, capacity, "%s", named);
      } else {
        // Compression 7, for one, has no name above and gives "unsupported compression 7".
        std::snprintf(text, capacity, "%s %lld", base, value);
      }
      return;
    }
    case Problem::kUnsupportedBitCount:
    case Problem::kInvalidWidth:
    case Problem::kInvalidHeight:
      std::snprintf(text, capacity, "%s %lld", base, value);
      return;
    case Problem::kBitFieldsNotSixteenBits:
      std::snprintf(text, capacity, "%lld-bit pictures with bit-field masks are not supported", value);
      return;
    case Problem::kPathTooLong:
      if (failure.systemError != 0) {
        std::snprintf(text, capacity, "%s (%s)", base, platform::DescribeSystemError(failure.systemError));
        return;
      }
      break;
    default:
      break;
  }
  std::snprintf(text, capacity, "%s", base);
}

}  // namespace bmptrace
