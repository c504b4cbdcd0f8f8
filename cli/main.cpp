// bmptrace: the command-line tool. It traces through the same code path as the
// library's BMPTrace and, unlike the library, tells its user what happened.
#include <cstdio>

#include "arguments.h"
#include "batch.h"
#include "export/run_trace.h"
#include "messages.h"
#include "progress.h"

#ifndef BMPTRACE_VERSION
#define BMPTRACE_VERSION "unknown"
#endif

namespace {

constexpr int kExitTraced = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  using bmptrace::tool::CommandLine;
  const CommandLine line = bmptrace::tool::ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(bmptrace::tool::kHelp, stdout);
      return kExitTraced;
    case CommandLine::Action::kVersion:
      std::printf("bmptrace %s\n", BMPTRACE_VERSION);
      return kExitTraced;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "bmptrace: %s\n%sTry 'bmptrace --help' for more information.\n", line.usageError.c_str(),
                   bmptrace::tool::kUsage);
      return kExitUsage;
    case CommandLine::Action::kTraceOne: {
      const bmptrace::TraceOutcome outcome = bmptrace::RunTrace(line.files[0], line.files[1]);
      if (outcome.ok()) return kExitTraced;
      bmptrace::tool::ReportTraceFailure(outcome, line.files[0], line.files[1]);
      return kExitFailed;
    }
    case CommandLine::Action::kTraceMany: {
      const bool terminal = bmptrace::tool::StandardErrorIsTerminal();
      bmptrace::tool::ProgressLine progress(stderr, terminal && !line.quiet,
                                            terminal ? bmptrace::tool::StandardErrorColumns() : 80);
      return bmptrace::tool::TraceIntoFolder(line.files, line.outputFolder, progress) ? kExitTraced : kExitFailed;
    }
  }
  return kExitUsage;
}
