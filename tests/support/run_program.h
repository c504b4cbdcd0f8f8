// Runs a program and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace bmptrace::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace bmptrace::testing
