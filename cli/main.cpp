// bmptrace: the command-line tool. It traces through the library's tracer
// interface and tells its user what happened.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "arguments.h"
#include "batch.h"
#include "bmptrace.h"
#include "cleanup.h"
#include "export/front_end.h"
#include "messages.h"
#include "progress.h"

namespace {

// Exit statuses of the process: 1 when a valid command was not carried out in full, even if just
// one input of a batch failed, and 2 when the command line makes no sense.
constexpr int kExitTraced = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Writes `text` to standard output; 1 with a message when it cannot be
// written (a closed or full standard output), 0 otherwise.
int PrintOrFail(const std::string& text) {
  // A failing call may leave errno untouched, so it is cleared first: no stale value is reported,
  // and a failure that set nothing shows as EIO.
  errno = 0;
  // fputs may only fill the buffer, so a full disk can show first in fflush.
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (written) return kExitTraced;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "bmptrace: cannot write to standard output (%s)\n", std::strerror(error));
  return kExitFailed;
}

#ifdef _WIN32
// The arguments in UTF-8, the form of the tracer's paths, from the wide
// command line: the narrow argv is in the code page, which may lack
// characters of the names.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // The count includes the closing NUL, which pop_back drops: "a.bmp" takes 6 bytes and ends as
    // 5. An argument that cannot be converted starts as one NUL and ends empty, so the later ones
    // keep their positions.
    std::string argument(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &argument[0], bytes, nullptr, nullptr);
    argument.pop_back();
    arguments.push_back(argument);
  }
  LocalFree(wide);
  return arguments;
}
#endif

// The C library's allocator set for a process that traces: its large blocks
// (the planes, the bands of the reader and the writer, the threads' scratch)
// come from the heap and stay there when released, instead of each being a
// mapping of its own that is made, touched page by page and unmapped again
// (on every thread at once) for every stage. The next block of a trace
// reuses pages the last one touched; fresh pages are dear on many
// machines. The same blocks and limits, only where their pages come from.
void KeepLargeBlocksInTheHeap() {
#if defined(__GLIBC__)
  // The largest threshold the allocator takes; larger blocks stay mappings.
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

int TraceOneFile(const bmptrace::tool::CommandLine& line) {
  const std::string& input = line.files[0];
  const std::string& output = line.files[1];
  const unsigned threads = bmptrace::tool::ThreadsPerPicture(line.threads);
  bmptrace::tool::RemoveTemporariesOnSignals(1);
  bmptrace_tracer* tracer = bmptrace_create();
  if (tracer == nullptr) {
    bmptrace::tool::StopRemovingTemporaries();
    std::fprintf(stderr, "bmptrace: %s\n", bmptrace_strerror(BMPTRACE_E_OUT_OF_MEMORY));
    return kExitFailed;
  }
  bmptrace_set_overwrite(tracer, bmptrace::tool::OverwriteRule(line.force));
  bmptrace_set_limits(tracer, line.maxPixels, line.maxMemory);
  if (threads > 1 && bmptrace_set_threads(tracer, threads) != BMPTRACE_OK) {
    bmptrace::tool::Report(std::string("bmptrace: ") + bmptrace_message(tracer) + "\n");
    bmptrace_destroy(tracer);
    return kExitFailed;
  }
  bmptrace::WatchOutputs(tracer, bmptrace::tool::TemporaryFileWatch(0));
  const std::string message = bmptrace::tool::TraceOne(tracer, input, output, line.maxPixels);
  bmptrace_destroy(tracer);
  bmptrace::tool::StopRemovingTemporaries();
  if (message.empty()) return kExitTraced;
  bmptrace::tool::Report(message);
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  using bmptrace::tool::CommandLine;
#ifdef _WIN32
  std::vector<std::string> utf8 = Utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& argument : utf8) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  if (!utf8.empty()) {
    argc = static_cast<int>(utf8.size());
    argv = pointers.data();
  }
#endif
  CommandLine line = bmptrace::tool::ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      return PrintOrFail(bmptrace::tool::kHelp);
    case CommandLine::Action::kVersion:
      return PrintOrFail(std::string("bmptrace ") + bmptrace_version() + "\n");
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "bmptrace: %s\n%sTry 'bmptrace --help' for more information.\n",
                   bmptrace::tool::ShownName(line.usageError).c_str(), bmptrace::tool::kUsage);
      return kExitUsage;
    case CommandLine::Action::kTraceOne:
      KeepLargeBlocksInTheHeap();
      return TraceOneFile(line);
    case CommandLine::Action::kTraceMany:
      KeepLargeBlocksInTheHeap();
      break;
  }
  if (!line.filesFrom.empty()) {
    std::string reason;
    if (!bmptrace::tool::ReadFileList(line.filesFrom, line.nullSeparated, line.files, reason)) {
      bmptrace::tool::Report(bmptrace::tool::ProblemLine(line.filesFrom, reason));
      return kExitFailed;
    }
    if (line.files.empty()) return kExitTraced;  // an empty list: nothing to do
  }
  bmptrace::tool::BatchSettings settings;
  settings.force = line.force;
  settings.maxPixels = line.maxPixels;
  settings.maxMemory = line.maxMemory;
  settings.workers = bmptrace::tool::WorkerCount(line.jobs, line.files.size());
  settings.threads = bmptrace::tool::ThreadsPerPicture(line.threads);
  bmptrace::tool::RemoveTemporariesOnSignals(settings.workers);
  const bool terminal = bmptrace::tool::StandardErrorIsTerminal();
  bmptrace::tool::ProgressLine progress(stderr, terminal && !line.quiet,
                                        terminal ? bmptrace::tool::StandardErrorColumns() : 80);
  const bool traced = bmptrace::tool::TraceIntoFolder(line.files, line.outputFolder, settings, progress);
  bmptrace::tool::StopRemovingTemporaries();
  return traced ? kExitTraced : kExitFailed;
}
