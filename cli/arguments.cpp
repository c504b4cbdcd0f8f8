#include "arguments.h"

#include <cerrno>
#include <cstdlib>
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
    "      --max-pixels=N    refuse a picture of more than N pixels (width\n"
    "                        times height; default 268435456, 0 for no limit)\n"
    "      --max-memory=SIZE refuse a picture whose trace would take more than\n"
    "                        SIZE bytes of memory (about 4 a pixel); a suffix\n"
    "                        K, M, G or T counts in 1024s (default 4G, 0 for\n"
    "                        no limit)\n"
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

// A count in decimal digits, with a binary suffix (K, M, G, T) where
// `suffixes` allows one; false when it is no such count or does not fit 64 bits.
bool ParseCount(const char* text, bool suffixes, std::uint64_t& count) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0) return false;
  int shift = 0;
  if (suffixes && *end != '\0' && end[1] == '\0') {
    const char* units = std::strchr("KMGT", *end);
    if (units == nullptr) return false;
    shift = 10 * static_cast<int>(units - "KMGT" + 1);
    ++end;
  }
  if (*end != '\0') return false;
  if (shift > 0 && value > (UINT64_MAX >> shift)) return false;
  count = static_cast<std::uint64_t>(value) << shift;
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
    // The limits: "--max-pixels=N" or "--max-pixels N", likewise --max-memory.
    const bool pixels = std::strncmp(argument, "--max-pixels", 12) == 0 && (argument[12] == '\0' || argument[12] == '=');
    const bool memory = std::strncmp(argument, "--max-memory", 12) == 0 && (argument[12] == '\0' || argument[12] == '=');
    if (pixels || memory) {
      const char* value = argument + 13;
      if (argument[12] == '\0') {
        if (i + 1 == argc) return UsageError(std::string("option ") + argument + " needs a value");
        value = argv[++i];
      }
      if (!ParseCount(value, memory, pixels ? line.maxPixels : line.maxMemory)) {
        return UsageError(std::string("invalid value for ") + (pixels ? "--max-pixels" : "--max-memory") + ": " + value);
      }
      continue;
    }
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
    } else {
      return UsageError(std::string("unknown option ") + argument);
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
