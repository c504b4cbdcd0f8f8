// The command line of bmptrace: what the user asked for, or why it makes no
// sense.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // Threads for each picture (-T N): 1 by default, 0 for one per processor.
  unsigned threads = 1;
  std::string usageError;
};

// Options may stand anywhere before "--"; "-" alone is a file name. --help and
// --version act as soon as they are met, like every earlier argument.
CommandLine ParseCommandLine(int argc, char** argv);

extern const char kUsage[];
extern const char kHelp[];

}  // namespace bmptrace::tool
