// The command line of bmptrace: what the user asked for, or why it makes no
// sense.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmptrace.h"

namespace bmptrace::tool {

struct CommandLine {
  enum class Action {
    kTraceOne,    // files[0] into files[1]
    kTraceMany,   // every file into outputFolder, under its own name
    kHelp,
    kVersion,
    kUsageError,  // usageError says what is wrong
  };
  Action action = Action::kUsageError;
  std::vector<const char*> files;
  const char* outputFolder = nullptr;
  bool quiet = false;
  // The tracer's limits (--max-pixels, --max-memory); 0 for none.
  std::uint64_t maxPixels = BMPTRACE_DEFAULT_MAX_PIXELS;
  std::uint64_t maxMemory = BMPTRACE_DEFAULT_MAX_MEMORY;
  std::string usageError;
};

// Options may stand anywhere before "--"; "-" alone is a file name. --help and
// --version act as soon as they are met, like every earlier argument.
CommandLine ParseCommandLine(int argc, char** argv);

extern const char kUsage[];
extern const char kHelp[];

}  // namespace bmptrace::tool
