#include "messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace bmptrace::tool {

namespace {

bool ConcernsOutput(int status) {
  return status == BMPTRACE_E_CANNOT_WRITE || status == BMPTRACE_E_OUTPUT_EXISTS || status == BMPTRACE_E_SAME_FILE;
}

#ifdef _WIN32
// The tool's arguments are in the active code page; the tracer takes UTF-16.
std::wstring Wide(const char* path) {
  const int needed = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], needed);
  wide.resize(static_cast<std::size_t>(needed - 1));
  return wide;
}
#endif

}  // namespace

void ReportProblem(const char* file, const char* reason) { std::fprintf(stderr, "bmptrace: %s: %s\n", file, reason); }

int TraceAndReport(bmptrace_tracer* tracer, const char* input, const char* output) {
#ifdef _WIN32
  const int status = bmptrace_trace_file(tracer, Wide(input).c_str(), Wide(output).c_str());
#else
  const int status = bmptrace_trace_file(tracer, input, output);
#endif
  if (status != BMPTRACE_OK) ReportProblem(ConcernsOutput(status) ? output : input, bmptrace_message(tracer));
  return status;
}

}  // namespace bmptrace::tool
