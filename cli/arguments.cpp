#include "arguments.h"

#include <cstring>

namespace bmptrace::tool {

const char kUsage[] =
    "Usage: bmptrace INPUT.bmp OUTPUT.bmp\n"
    "   or: bmptrace [-q] INPUT.bmp... -o DIR\n";

const char kHelp[] =
    "Usage: bmptrace INPUT.bmp OUTPUT.bmp\n"
    "   or: bmptrace [-q] INPUT.bmp... -o DIR\n"
    "Trace the edges of BMP pictures into new BMP pictures.\n"
    "\n"
    "The first form traces INPUT into OUTPUT. The second traces every INPUT\n"
    "into DIR under the INPUT's own file name; DIR is created when it does not\n"
    "exist (its parent must). A failing file does not stop the others. On a\n"
    "terminal a progress line shows the count, the current file and the time.\n"
    "\n"
    "The output has the width, height and bit depth of the input: edges are\n"
    "black on white, and the outermost pixels keep the input's grey levels.\n"
    "Inputs are uncompressed BMP files of 1, 4, 8, 16, 24 or 32 bits per pixel\n"
    "(16 bits also with bit-field masks), stored bottom-up. An existing output\n"
    "is replaced; when an input cannot be traced its output is left untouched.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir=DIR  trace every INPUT into DIR\n"
    "  -q, --quiet           show no progress line (errors are still shown)\n"
    "  -T, --threads=N       trace each picture on N threads (0: one for each\n"
    "                        processor); the output is the same for every N\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    treat every later argument as a file name\n"
    "\n"
    "Exit status: 0 when every picture was traced, 1 when one or more could\n"
    "not be, 2 for a usage error.\n";

namespace {

CommandLine UsageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.usageError = std::move(message);
  return line;
}

CommandLine Only(CommandLine::Action action) {
  CommandLine line;
  line.action = action;
  return line;
}

// A thread count: digits only, at most 4096.
bool ParseThreads(const char* text, unsigned& threads) {
  if (text[0] == '\0') return false;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = 10 * value + static_cast<unsigned>(*c - '0');
    if (value > 4096) return false;
  }
  threads = value;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
      line.files.push_back(argument);
      continue;
    }
    const char* folder = nullptr;
    const char* threads = nullptr;
    if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
      return Only(CommandLine::Action::kHelp);
    } else if (std::strcmp(argument, "-V") == 0 || std::strcmp(argument, "--version") == 0) {
      return Only(CommandLine::Action::kVersion);
    } else if (std::strcmp(argument, "-q") == 0 || std::strcmp(argument, "--quiet") == 0) {
      line.quiet = true;
    } else if (std::strcmp(argument, "-o") == 0 || std::strcmp(argument, "--output-dir") == 0) {
      if (i + 1 == argc) return UsageError(std::string("option ") + argument + " needs a folder");
      folder = argv[++i];
    } else if (std::strncmp(argument, "--output-dir=", 13) == 0) {
      folder = argument + 13;
    } else if (std::strncmp(argument, "-o", 2) == 0) {
      folder = argument + 2;
    } else if (std::strcmp(argument, "-T") == 0 || std::strcmp(argument, "--threads") == 0) {
      if (i + 1 == argc) return UsageError(std::string("option ") + argument + " needs a number of threads");
      threads = argv[++i];
    } else if (std::strncmp(argument, "--threads=", 10) == 0) {
      threads = argument + 10;
    } else if (std::strncmp(argument, "-T", 2) == 0) {
      threads = argument + 2;
    } else {
      return UsageError(std::string("unknown option ") + argument);
    }
    if (threads != nullptr && !ParseThreads(threads, line.threads)) {
      return UsageError(std::string("invalid number of threads: ") + threads);
    }
    if (folder != nullptr) {
      if (line.outputFolder != nullptr) return UsageError("more than one output folder");
      if (folder[0] == '\0') return UsageError("empty output folder name");
      line.outputFolder = folder;
    }
  }

  if (line.outputFolder != nullptr) {
    if (line.files.empty()) return UsageError("missing INPUT");
    line.action = CommandLine::Action::kTraceMany;
    return line;
  }
  if (line.files.size() > 2) return UsageError(std::string("too many arguments: ") + line.files[2]);
  if (line.files.size() < 2) return UsageError(line.files.empty() ? "missing INPUT and OUTPUT" : "missing OUTPUT");
  line.action = CommandLine::Action::kTraceOne;
  return line;
}

}  // namespace bmptrace::tool
