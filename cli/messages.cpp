/*
 * Runs one trace, from a file or standard input to a file or standard output, and turns a failure
 * into a single line of text for the user. TraceOne returns that line instead of printing it, so a
 * batch worker can leave it for the thread that reports in input order. ProblemLine builds the
 * line and passes file names through ShownName; Report is what finally writes it.
 */
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "arguments.h"
#include "export/front_end.h"
#include "standard_input.h"

namespace bmptrace::tool {

namespace {

// Picks the name that heads the message: besides a failed write, an existing output and one that
// is the input itself are charged to the output.
bool ConcernsOutput(int status) {
  return status == BMPTRACE_E_CANNOT_WRITE || status == BMPTRACE_E_OUTPUT_EXISTS || status == BMPTRACE_E_SAME_FILE;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

// Windows text mode would turn each line feed byte into two bytes on output and treat 0x1A as the
// end of input, which ruins picture data.
void BinaryMode(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

}  // namespace

std::string ShownName(const std::string& path) {
  std::string shown;
  for (const char c : path) {
    // Unsigned, because where char is signed the bytes of a UTF-8 name, such as 0xC3, would be
    // negative and pass the test for below 0x20.
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          shown += escaped;
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

std::string ProblemLine(const std::string& file, const std::string& reason, bool isOutput) {
  const std::string shown =
      file == kStandardStream ? (isOutput ? "standard output" : "standard input") : ShownName(file);
  return "bmptrace: " + shown + ": " + reason + "\n";
}

void Report(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::string TraceOne(bmptrace_tracer* tracer, const std::string& input, const std::string& output,
                     std::uint64_t maxPixels) {
  const bool toStandardOutput = output == kStandardStream;
  if (toStandardOutput && IsTerminal(stdout)) {
    return ProblemLine(output, "is a terminal; not writing a picture to it (redirect it, or name a file)", true);
  }
  PictureSource source;
  // Declared out here because source only points into it: it must live until the trace has
  // returned.
  std::vector<unsigned char> bytes;
  if (input == kStandardStream) {
    // As for a named input: its own trace never replaces it, even with -f.
    if (!toStandardOutput && StandardInputIs(output)) {
      return ProblemLine(output, bmptrace_strerror(BMPTRACE_E_SAME_FILE), true);
    }
    // Without this the read would sit waiting for someone to type.
    if (IsTerminal(stdin)) return ProblemLine(input, "is a terminal, not a BMP file");
    BinaryMode(stdin);
    std::string reason;
    if (!ReadStandardInput(maxPixels, bytes, reason)) return ProblemLine(input, reason);
    // A picture of no bytes is a file cut short, as an empty file is.
    static const unsigned char kNothing = 0;
    // data() of an empty vector may be null; the static byte gives a real address to go with size
    // 0.
    source.bytes = bytes.empty() ? &kNothing : bytes.data();
    source.size = bytes.size();
  } else {
    source.path = input.c_str();
  }
  if (!toStandardOutput) {
    const int status = TraceSourceToFile(tracer, source, output.c_str());
    if (status == BMPTRACE_OK) return std::string();
    // The library says that the output exists; the tool says how to replace it.
    if (status == BMPTRACE_E_OUTPUT_EXISTS) return ProblemLine(output, "exists; use -f to overwrite", true);
    // The tracer's text is copied into the returned line, which therefore outlives the tracer.
    return ConcernsOutput(status) ? ProblemLine(output, bmptrace_message(tracer), true)
                                  : ProblemLine(input, bmptrace_message(tracer));
  }
  // Written to standard output as it is encoded, never held whole.
  BinaryMode(stdout);
  const int status = TraceSourceToStream(tracer, source, stdout);
  if (status == BMPTRACE_OK) return std::string();
  return ConcernsOutput(status) ? ProblemLine(output, bmptrace_message(tracer), true)
                                : ProblemLine(input, bmptrace_message(tracer));
}

}  // namespace bmptrace::tool
