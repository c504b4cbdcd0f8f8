// bmptrace: the command-line tool. It traces through the same code path as the
// library's BMPTrace and, unlike the library, tells its user what happened.
#include <cstdio>
#include <cstring>

#include "bitmap/file_failure.h"
#include "export/run_trace.h"

#ifndef BMPTRACE_VERSION
#define BMPTRACE_VERSION "unknown"
#endif

namespace {

constexpr int kExitTraced = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = "Usage: bmptrace INPUT.bmp OUTPUT.bmp\n";

const char kHelp[] =
    "Usage: bmptrace INPUT.bmp OUTPUT.bmp\n"
    "Trace the edges of a BMP picture into a new BMP picture.\n"
    "\n"
    "The output has the width, height and bit depth of the input: edges are\n"
    "black on white, and the outermost pixels keep the input's grey levels.\n"
    "Inputs are uncompressed BMP files of 1, 4, 8, 16, 24 or 32 bits per pixel\n"
    "(16 bits also with bit-field masks), stored bottom-up. An existing OUTPUT\n"
    "is replaced; when the input cannot be traced it is left untouched.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             treat every later argument as a file name\n"
    "\n"
    "Exit status: 0 when the picture was traced, 1 when it could not be,\n"
    "2 for a usage error.\n";

int UsageError(const char* message, const char* argument) {
  std::fprintf(stderr, "bmptrace: %s%s\n%sTry 'bmptrace --help' for more information.\n", message, argument,
               kUsage);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  int count = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
      if (std::strcmp(argument, "--") == 0) {
        optionsEnded = true;
      } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        std::fputs(kHelp, stdout);
        return kExitTraced;
      } else if (std::strcmp(argument, "-V") == 0 || std::strcmp(argument, "--version") == 0) {
        std::printf("bmptrace %s\n", BMPTRACE_VERSION);
        return kExitTraced;
      } else {
        return UsageError("unknown option ", argument);
      }
      continue;
    }
    if (count == 2) return UsageError("too many arguments: ", argument);
    files[count++] = argument;
  }
  if (count < 2) return UsageError(count == 0 ? "missing INPUT and OUTPUT" : "missing OUTPUT", "");

  const bmptrace::TraceOutcome outcome = bmptrace::RunTrace(files[0], files[1]);
  if (outcome.ok()) return kExitTraced;

  char reason[256];
  bmptrace::DescribeFileFailure(outcome.failure, reason, sizeof reason);
  const char* file = outcome.step == bmptrace::TraceOutcome::Step::kOutput ? files[1] : files[0];
  if (outcome.step == bmptrace::TraceOutcome::Step::kPaths) {
    file = std::strlen(files[1]) >= 200 ? files[1] : files[0];
  }
  std::fprintf(stderr, "bmptrace: %s: %s\n", file, reason);
  return kExitFailed;
}
