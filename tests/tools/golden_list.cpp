// Prints the golden list from this build: golden_list DATA_FOLDER corpus|generated.
// Run once on a trusted build when pictures are added; every target's
// golden_test then checks against the committed output.
#include <cstdio>
#include <cstring>

#include "support/golden.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "corpus") != 0 && std::strcmp(argv[2], "generated") != 0)) {
    std::fprintf(stderr, "usage: golden_list DATA_FOLDER corpus|generated\n");
    return 2;
  }
  const bool generated = std::strcmp(argv[2], "generated") == 0;
  const auto cases = bmptrace::testing::GoldenCases(argv[1], "");
  std::fputs(generated ? "# Generated pictures (tests/support/random_pictures.cpp): name<TAB>FNV-1a 64 of the output\n"
                       : "# Bundled corpus (tests/data): name<TAB>FNV-1a 64 of the output, - for no output\n",
             stdout);
  std::fputs(bmptrace::testing::GoldenLines(cases, generated).c_str(), stdout);
  return 0;
}
