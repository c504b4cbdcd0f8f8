/*
 * Turns the argument vector into a CommandLine that says what to do, and reads lists of input
 * names. ParseCommandLine walks the arguments once: file names are collected, while options are
 * looked up in one table by FindShort or FindLong and stored by Apply, which checks their values.
 * The first error ends the walk, and so does a help or version option. After the walk, the
 * presence of an output folder decides between tracing many files and tracing one. ReadFileList is
 * a separate step: parsing records the list's name but does not open it.
 */
#include "arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace bmptrace::tool {

const char kUsage[] =
    "Usage: bmptrace [-f] INPUT.bmp OUTPUT.bmp\n"
    "   or: bmptrace [-fq] [-j N] INPUT.bmp... -o DIR\n";

const char kHelp[] =
    "Usage: bmptrace [-f] INPUT.bmp OUTPUT.bmp\n"
    "   or: bmptrace [-fq] [-j N] INPUT.bmp... -o DIR\n"
    "Trace the edges of BMP pictures into new BMP pictures.\n"
    "\n"
    "The first form traces INPUT into OUTPUT; '-' is standard input as INPUT\n"
    "and standard output as OUTPUT (not a terminal). The second traces every\n"
    "INPUT into DIR under the INPUT's own file name; DIR is created, when it\n"
    "does not exist, once a picture is ready to be written into it (its parent\n"
    "must exist). A failing file does not stop the others. On a terminal a\n"
    "progress line shows the count, the time and the file being traced.\n"
    "\n"
    "The output has the width, height and bit depth of the input: edges are\n"
    "black on white, and the outermost pixels keep the input's grey levels.\n"
    "Inputs are uncompressed BMP files of 1, 4, 8, 16, 24 or 32 bits per pixel\n"
    "(16 bits also with bit-field masks), stored bottom-up.\n"
    "\n"
    "An existing output file is kept unless -f is given, and never replaced by\n"
    "the trace of its own input. An output appears complete or not at all: it\n"
    "is written to a temporary file beside it (.NAME.XXXXXXXX.tmp), which takes\n"
    "its name only once complete, and is removed when bmptrace fails or is\n"
    "interrupted.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir=DIR  trace every INPUT into DIR\n"
    "  -f, --force           replace existing output files\n"
    "  -j, --jobs=N          trace N files at once (0: one per processor;\n"
    "                        default 1); messages keep the order of the inputs\n"
    "  -T, --threads=N       trace each picture on N threads (0: one per\n"
    "                        processor; default 1); the output is the same\n"
    "                        for every N\n"
    "      --files-from=FILE also trace the files listed in FILE, one a line\n"
    "                        ('-': standard input); needs -o\n"
    "      --null            the names in FILE end with NUL, as find -print0\n"
    "                        writes them\n"
    "  -q, --quiet           show no progress line or summary (errors are\n"
    "                        still shown)\n"
    "      --max-pixels=N    refuse a picture of more than N pixels (width\n"
    "                        times height, or the pixels its stored rows\n"
    "                        hold; default 268435456, 0: no limit)\n"
    "      --max-memory=SIZE refuse a picture whose trace would take more than\n"
    "                        SIZE bytes of memory (about 1 a pixel); a suffix\n"
    "                        K, M, G or T counts in 1024s (default 4G, 0: no\n"
    "                        limit)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    treat every later argument as a file name\n"
    "Long options may be shortened to any unambiguous prefix; short options\n"
    "may be combined (-qf).\n"
    "\n"
    "Exit status: 0 when every picture was traced, 1 when one or more could\n"
    "not be, 2 for a usage error.\n";

namespace {

enum class Option { kOutputDir, kForce, kJobs, kThreads, kFilesFrom, kNull, kQuiet, kMaxPixels, kMaxMemory, kHelp, kVersion };

// `longName` leaves out the leading dashes: ParseCommandLine strips them before the lookup and
// puts them back for messages.
struct OptionRule {
  char shortName;  // '\0': none
  const char* longName;
  bool takesValue;
  Option option;
};

// Every option the tool knows; a new one needs a row here and a case in Apply.
constexpr OptionRule kOptions[] = {
    {'o', "output-dir", true, Option::kOutputDir},
    {'f', "force", false, Option::kForce},
    {'j', "jobs", true, Option::kJobs},
    {'T', "threads", true, Option::kThreads},
    {'\0', "files-from", true, Option::kFilesFrom},
    {'\0', "null", false, Option::kNull},
    {'q', "quiet", false, Option::kQuiet},
    {'\0', "max-pixels", true, Option::kMaxPixels},
    {'\0', "max-memory", true, Option::kMaxMemory},
    {'h', "help", false, Option::kHelp},
    {'V', "version", false, Option::kVersion},
};

// Rows without a short name hold '\0', which cannot match here: the caller passes characters from
// inside a command-line argument, and those end before the NUL.
const OptionRule* FindShort(char name) {
  for (const OptionRule& rule : kOptions) {
    if (rule.shortName == name) return &rule;
  }
  return nullptr;
}

// The option whose long name is `name` or begins with it; null with `error`
// set when none does, or more than one does and none is exactly `name`.
const OptionRule* FindLong(const std::string& name, std::string& error) {
  const OptionRule* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const OptionRule& rule : kOptions) {
    // An exact name wins at once, even when earlier rows matched as prefixes. Otherwise `--fo`
    // finds force alone, while `--f` fits both force and files-from and is reported as ambiguous
    // with both names.
    if (name == rule.longName) return &rule;
    if (std::strncmp(rule.longName, name.c_str(), name.size()) == 0) {
      found = &rule;
      // `matches++` counts the hit and also picks the separator: nothing before the first
      // candidate, a comma before later ones.
      candidates += std::string(matches++ == 0 ? "" : ", ") + "--" + rule.longName;
    }
  }
  if (matches == 1) return found;
  error = matches == 0 ? "unknown option --" + name
                       : "option --" + name + " is ambiguous (" + candidates + ")";
  return nullptr;
}

// Takes one to six digits, so the largest value is 999999 and the conversion cannot overflow.
// Checking for digits first also keeps out the signs and leading spaces that strtoul would accept.
// Zero passes, and `jobs` is left alone on failure.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  jobs = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

// A count in decimal digits, with a binary suffix (K, M, G, T) where
// `suffixes` allows one; false when it is no such count or does not fit 64 bits.
bool ParseCount(const std::string& text, bool suffixes, std::uint64_t& count) {
  std::string digits = text;
  int shift = 0;
  if (suffixes && !digits.empty()) {
    const char* units = std::strchr("KMGT", digits.back());
    // strchr also matches the terminating NUL of its string, so a found pointer counts as a unit
    // only when it points at a letter.
    if (units != nullptr && *units != '\0') {
      shift = 10 * static_cast<int>(units - "KMGT" + 1);
      digits.pop_back();
    }
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull reports a number beyond 64 bits through errno and does not reset it on success, so an
  // old error has to be cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
  // Compares before shifting, because bits shifted out would vanish unnoticed. With a shift of 40
  // the largest value accepted is 16777215; one more would need a 65th bit.
  if (errno != 0 || (shift > 0 && value > (UINT64_MAX >> shift))) return false;
  count = static_cast<std::uint64_t>(value) << shift;
  return true;
}

// Records one option; false with `error` set when its value makes no sense.
bool Apply(const OptionRule& rule, const std::string& spelled, const std::string& value, CommandLine& line,
           std::string& error) {
  switch (rule.option) {
    case Option::kOutputDir:
      // In these returns the comma operator sets `error` first and then yields false. An empty
      // `outputFolder` means that no folder was given yet, which is why a second one can be
      // detected here and an empty value has to be refused below.
      if (!line.outputFolder.empty()) return error = "more than one output folder", false;
      if (value.empty()) return error = "empty output folder name", false;
      if (value == kStandardStream) return error = "option " + spelled + " needs a folder, not standard output", false;
      line.outputFolder = value;
      return true;
    case Option::kForce: line.force = true; return true;
    case Option::kJobs:
      // Unlike the output folder, a repeated number option is accepted and the last value wins:
      // `-j 2 -j 4` leaves 4.
      if (!ParseJobs(value, line.jobs)) return error = "option " + spelled + " needs a number, not '" + value + "'", false;
      return true;
    case Option::kThreads:
      if (!ParseJobs(value, line.threads)) return error = "option " + spelled + " needs a number, not '" + value + "'", false;
      return true;
    case Option::kFilesFrom:
      // Follows the same convention as the output folder: an empty string stands for not given, so
      // a repeat and an empty name are both errors.
      if (!line.filesFrom.empty()) return error = "more than one --files-from", false;
      if (value.empty()) return error = "empty --files-from name", false;
      line.filesFrom = value;
      return true;
    case Option::kNull: line.nullSeparated = true; return true;
    case Option::kQuiet: line.quiet = true; return true;
    case Option::kMaxPixels:
      if (!ParseCount(value, false, line.maxPixels)) return error = "option " + spelled + " needs a number, not '" + value + "'", false;
      return true;
    case Option::kMaxMemory:
      if (!ParseCount(value, true, line.maxMemory)) return error = "option " + spelled + " needs a size, not '" + value + "'", false;
      return true;
    case Option::kHelp: line.action = CommandLine::Action::kHelp; return true;
    case Option::kVersion: line.action = CommandLine::Action::kVersion; return true;
  }
  // Each Option returns inside the switch, so control gets here only with a value outside the
  // enumeration.
  return true;
}

// Starts from a fresh CommandLine, so files and settings gathered before the error do not reach
// the caller.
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

bool Acts(const CommandLine& line) {
  return line.action == CommandLine::Action::kHelp || line.action == CommandLine::Action::kVersion;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool optionsEnded = false;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone `-` counts as a file name, since it stands for a standard stream. An empty argument
    // lands here too: index 0 of an empty string reads as '\0', which is not a dash.
    if (optionsEnded || argument[0] != '-' || argument.size() == 1) {
      line.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument[1] == '-') {
      // --name, --name=value or --name value
      const std::size_t equals = argument.find('=');
      // For `--jobs=4` the equals sign is at index 6, so four characters from index 2 give `jobs`.
      // It cannot come before index 2, as both dashes are already matched, so the subtraction does
      // not wrap.
      const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionRule* rule = FindLong(name, error);
      if (rule == nullptr) return UsageError(error);
      // Built from the table's name rather than the typed one, so a message about `--thr` speaks
      // of `--threads`.
      const std::string spelled = std::string("--") + rule->longName;
      std::string value;
      if (rule->takesValue) {
        if (equals != std::string::npos) {
          value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
          // The next argument is taken as it is, even when it begins with a dash, which lets
          // `--files-from -` name standard input. Advancing `i` keeps it from being parsed again.
          value = argv[++i];
        } else {
          return UsageError("option " + spelled + " needs a value");
        }
      } else if (equals != std::string::npos) {
        return UsageError("option " + spelled + " takes no value");
      }
      if (!Apply(*rule, spelled, value, line, error)) return UsageError(error);
      // Help and version take effect as soon as they are met: `-h --bogus` shows the help, whereas
      // `--bogus -h` is a usage error.
      if (Acts(line)) return Only(line.action);
      continue;
    }
    // -abc: flags, the last of which may take the rest, or the next argument, as its value
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const OptionRule* rule = FindShort(argument[k]);
      const std::string spelled = std::string("-") + argument[k];
      if (rule == nullptr) return UsageError("unknown option " + spelled);
      std::string value;
      if (rule->takesValue) {
        if (k + 1 < argument.size()) {
          value = argument.substr(k + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return UsageError("option " + spelled + " needs a value");
        }
        // The value has used up the rest of the cluster, so its characters must not be read as
        // further flags.
        k = argument.size();
      }
      if (!Apply(*rule, spelled, value, line, error)) return UsageError(error);
      if (Acts(line)) return Only(line.action);
    }
  }

  if (!line.outputFolder.empty()) {
    // Inputs may come from the command line, from a list or from both; whether the list holds any
    // names is not known yet.
    if (line.files.empty() && line.filesFrom.empty()) return UsageError("missing INPUT");
    line.action = CommandLine::Action::kTraceMany;
    return line;
  }
  if (!line.filesFrom.empty()) return UsageError("--files-from needs an output folder (-o DIR)");
  // Without an output folder exactly two names are needed, the input and then the output. The size
  // test also guarantees that `files[2]` exists for the message.
  if (line.files.size() > 2) return UsageError("too many arguments: " + line.files[2] + " (several inputs need -o DIR)");
  if (line.files.size() < 2) return UsageError(line.files.empty() ? "missing INPUT and OUTPUT" : "missing OUTPUT");
  line.action = CommandLine::Action::kTraceOne;
  return line;
}

// Appends to `names` in list order and keeps what is already there. Empty entries are skipped, and
// a last name without a separator still counts. After a read error the names gathered so far stay
// in `names`, so the caller has to look at the result.
bool ReadFileList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& names,
                  std::string& error) {
  const bool standardInput = listPath == kStandardStream;
#ifdef _WIN32
  // The path is taken as UTF-8 and opened through the wide-character call, so names outside the
  // ANSI code page work.
  std::FILE* list = standardInput ? stdin : _wfopen(std::filesystem::u8path(listPath).wstring().c_str(), L"rb");
#else
  std::FILE* list = standardInput ? stdin : std::fopen(listPath.c_str(), "rb");
#endif
  if (list == nullptr) {
    error = std::string("cannot open (") + std::strerror(errno) + ")";
    return false;
  }
#ifdef _WIN32
  // Text mode would translate line ends and treat Ctrl-Z as the end of input; binary mode gives
  // standard input the same bytes as a file opened with "rb".
  if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
  const int separator = nullSeparated ? '\0' : '\n';
  std::string name;
  // `c` is an int so that a byte of value 255 stays distinct from EOF.
  for (int c; (c = std::getc(list)) != EOF;) {
    if (c != separator) {
      name += static_cast<char>(c);
      continue;
    }
#ifdef _WIN32
    if (!nullSeparated && !name.empty() && name.back() == '\r') name.pop_back();  // a list with CR LF line ends
#endif
    if (!name.empty()) names.push_back(name);
    name.clear();
  }
  if (!name.empty()) names.push_back(name);
  // getc returns EOF both at the end and on an error, and ferror tells them apart. It has to be
  // asked before the stream is closed, and errno is saved because fclose may change it.
  const bool failed = std::ferror(list) != 0;
  const int readError = errno;
  // Standard input was not opened here, so it is left open.
  if (!standardInput) std::fclose(list);
  if (failed) {
    error = std::string("cannot read (") + std::strerror(readError) + ")";
    return false;
  }
  return true;
}

}  // namespace bmptrace::tool
