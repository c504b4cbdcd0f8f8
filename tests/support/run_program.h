// Runs a program and collects its exit status and output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bmptrace::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, 0 if none
  std::string out;
  std::string err;
  std::size_t inputTaken = 0;  // bytes of RunProgramWith's input the program took before it ended
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments);

#ifndef _WIN32
// How RunProgramWith starts the program: `input` through a pipe on its
// standard input, a file size limit (RLIMIT_FSIZE, 0: none), and SIGXFSZ
// ignored or not.
struct ProgramSetup {
  std::string input;
  std::string inputFile;   // standard input comes from this file instead
  std::string outputFile;  // standard output goes to this file (or device) instead
  bool appendOutput = false;  // to its end, keeping what it holds (>> in a shell)
  unsigned long long fileSizeLimit = 0;
  unsigned long long dataLimit = 0;  // RLIMIT_DATA, 0: none
  bool ignoreFileSizeSignal = false;
};
ProgramResult RunProgramWith(const std::string& program, const std::vector<std::string>& arguments,
                             const ProgramSetup& setup);
#endif

// Runs a program in `folder` on a pseudo-terminal `columns` wide, as a user at
// a terminal would; `out` holds everything it wrote there (standard output and
// standard error together), `err` stays empty.
ProgramResult RunInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, int columns);

// What a terminal `columns` wide shows after receiving `written`: one string a
// line, carriage returns and line feeds obeyed. `wrapped` tells whether text
// ran past the right edge onto the next line.
struct Screen {
  std::vector<std::string> lines;
  bool wrapped = false;
};
Screen ShowOnScreen(const std::string& written, int columns);

}  // namespace bmptrace::testing
