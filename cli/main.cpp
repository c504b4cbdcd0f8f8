// bmptrace: the command-line tool. It traces through the library's tracer
// interface and tells its user what happened.
#include <cstdio>

#include "arguments.h"
#include "batch.h"
#include "bmptrace.h"
#include "messages.h"
#include "progress.h"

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
      std::printf("bmptrace %s\n", bmptrace_version());
      return kExitTraced;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "bmptrace: %s\n%sTry 'bmptrace --help' for more information.\n", line.usageError.c_str(),
                   bmptrace::tool::kUsage);
      return kExitUsage;
    case CommandLine::Action::kTraceOne:
    case CommandLine::Action::kTraceMany:
      break;
  }
  bmptrace_tracer* tracer = bmptrace_create();
  if (tracer == nullptr) {
    std::fprintf(stderr, "bmptrace: %s\n", bmptrace_strerror(BMPTRACE_E_OUT_OF_MEMORY));
    return kExitFailed;
  }
  bmptrace_set_limits(tracer, line.maxPixels, line.maxMemory);
  bool traced = false;
  switch (line.action) {
    case CommandLine::Action::kTraceOne:
      traced = bmptrace::tool::TraceAndReport(tracer, line.files[0], line.files[1]) == BMPTRACE_OK;
      break;
    case CommandLine::Action::kTraceMany: {
      const bool terminal = bmptrace::tool::StandardErrorIsTerminal();
      bmptrace::tool::ProgressLine progress(stderr, terminal && !line.quiet,
                                            terminal ? bmptrace::tool::StandardErrorColumns() : 80);
      traced = bmptrace::tool::TraceIntoFolder(tracer, line.files, line.outputFolder, progress);
      break;
    }
    default:
      break;
  }
  bmptrace_destroy(tracer);
  return traced ? kExitTraced : kExitFailed;
}
