/*
 * Turns a Failure into text, and checks at compile time that the public status codes agree with
 * status_list.h. The list is included repeatedly, each time with BMPTRACE_STATUS defined to pick
 * the columns needed, so the checks and the text table come from the same rows. DescribeFailure
 * takes its base wording from ProblemText and adds the system's message or the offending value for
 * the problems that carry one.
 */
#include "platform/failure.h"

#include <cstdio>

#include "bmptrace.h"
#include "platform/file.h"

namespace bmptrace {

// The public enum is written out in bmptrace.h for its readers; each of its
// values must be the list's, and the list must be in order without a gap.
#define BMPTRACE_STATUS(name, number, problem, text) \
  static_assert(BMPTRACE_##name == number, "bmptrace.h: BMPTRACE_" #name " is not " #number);
#include "platform/status_list.h"
#undef BMPTRACE_STATUS

namespace {

constexpr int kListedNumbers[] = {
#define BMPTRACE_STATUS(name, number, problem, text) number,
#include "platform/status_list.h"
#undef BMPTRACE_STATUS
};

// ProblemText uses the number as an index into rows in list order, so numbers running 0, 2, 1
// would pair codes with the wrong texts; here they fail at i = 1.
constexpr bool NumberedInOrder() {
  for (int i = 0; i < kProblemCount; ++i) {
    if (kListedNumbers[i] != i) return false;
  }
  return true;
}
static_assert(NumberedInOrder(), "status_list.h: the numbers must run 0, 1, 2, ... in order");

}  // namespace

const char* ProblemText(int problem) {
  static const char* const kTexts[kProblemCount] = {
#define BMPTRACE_STATUS(name, number, problem, text) text,
#include "platform/status_list.h"
#undef BMPTRACE_STATUS
  };
  // The argument is a plain int, so both ends are checked before it indexes the table.
  if (problem < 0 || problem >= kProblemCount) return "unknown status";
  return kTexts[problem];
}

void DescribeFailure(const Failure& failure, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  // Widened so that the argument matches %lld also where int64_t is a plain long.
  const long long value = static_cast<long long>(failure.value);
  const char* base = ProblemText(static_cast<int>(failure.problem));
  switch (failure.problem) {
    case Problem::kCannotOpen:
    case Problem::kCannotRead:
    case Problem::kCannotWrite:
      // Without a system code the plain text is used, rather than a description of code 0.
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
      // The value is the bit count and leads the sentence: 24 gives "24-bit pictures with
      // bit-field masks are not supported".
      std::snprintf(text, capacity, "%lld-bit pictures with bit-field masks are not supported", value);
      return;
    default:
      break;
  }
  std::snprintf(text, capacity, "%s", base);
}

}  // namespace bmptrace
