// Why an operation failed: one reason for each kind of failure, used by the
// reader, the writer, the trace, the library's interface and the tool alike.
// The values are the status codes of the public interface (bmptrace.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmptrace {

// The reasons, numbered as the status codes of bmptrace.h (status_list.h):
// kCannotOpen, kCannotRead and kCannotWrite carry the system's code; the
// header's reasons (kUnsupportedCompression, kBitFieldsNotSixteenBits,
// kUnsupportedBitCount, kInvalidWidth, kInvalidHeight) carry the offending
// value.
enum class Problem : std::uint8_t {
#define BMPTRACE_STATUS(name, number, problem, text) problem = number,
#include "platform/status_list.h"
#undef BMPTRACE_STATUS
};

// One past the highest reason.
constexpr int kProblemCount = 0
#define BMPTRACE_STATUS(name, number, problem, text) +1
#include "platform/status_list.h"
#undef BMPTRACE_STATUS
    ;

// The value of kUnsupportedCompression for an OS/2 1.x file, whose 12-byte
// header has no compression field: what the reader takes for one is not 0 or 3.
constexpr std::int64_t kOs2CoreHeader = -12;

struct Failure {
  Problem problem = Problem::kNone;
  std::int64_t value = 0;  // the offending header value, where there is one
  int systemError = 0;     // the operating system's code, where there is one

  bool ok() const { return problem == Problem::kNone; }
};

inline Failure Fail(Problem problem, std::int64_t value = 0, int systemError = 0) {
  return Failure{problem, value, systemError};
}

// The reason in words, without details ("unsupported compression"); "unknown
// status" for a value that is no reason.
const char* ProblemText(int problem);

// Writes a one-line description with its details ("unsupported compression
// 1") into `text`, which holds `capacity` bytes, always zero-terminated.
void DescribeFailure(const Failure& failure, char* text, std::size_t capacity);

}  // namespace bmptrace
