// The command line of bmptrace: what the user asked for, or why it makes no
// sense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmptrace.h"

namespace bmptrace::tool {

// "-" as a file name: standard input as INPUT, standard output as OUTPUT.
constexpr const char* kStandardStream = "-";

struct CommandLine {
  enum class Action {
    kTraceOne,    // files[0] into files[1]
    kTraceMany,   // every file into outputFolder, under its own name
    kHelp,
    kVersion,
    kUsageError,  // usageError says what is wrong
  };
  Action action = Action::kUsageError;
  std::vector<std::string> files;  // the arguments' files, then those of the list
  std::string outputFolder;        // empty unless -o
  bool quiet = false;
  bool force = false;              // replace existing outputs
  unsigned jobs = 1;               // files traced at once; 0: one per processor
  unsigned threads = 1;            // threads for each picture; 0: one per processor
  std::string filesFrom;           // the list file of --files-from ("-": standard input), empty if none
  bool nullSeparated = false;      // the list's names end with NUL, not a line feed
  // The tracers' limits (--max-pixels, --max-memory); 0 for none.
  std::uint64_t maxPixels = BMPTRACE_DEFAULT_MAX_PIXELS;
  std::uint64_t maxMemory = BMPTRACE_DEFAULT_MAX_MEMORY;
  std::string usageError;
};

// Options may stand anywhere before "--"; "-" alone is a file name. Short
// options combine ("-qf", "-qj4", "-qo DIR"); a long option may be shortened
// to any prefix that names only it ("--out=DIR", "--qu"), and takes its value
// after "=" or as the next argument. --help and --version act as soon as they
// are met, like every earlier argument. The list of --files-from is not read
// here (ReadFileList).
CommandLine ParseCommandLine(int argc, char** argv);

// Reads the names of `listPath` ("-": standard input), one a line or, when
// `nullSeparated`, each ended by NUL (as find -print0 writes them); empty
// names are skipped. False with `error` set when the list cannot be read.
bool ReadFileList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& names,
                  std::string& error);

extern const char kUsage[];
extern const char kHelp[];

}  // namespace bmptrace::tool
