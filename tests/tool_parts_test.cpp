// The tool's pieces that have rules of their own: the progress line's layout
// and the file name a batch writes under.
#include <gtest/gtest.h>

#include "batch.h"
#include "progress.h"

namespace bmptrace::tool {
namespace {

using std::chrono::seconds;

TEST(ProgressLine, FormatsTheElapsedTime) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {36061, "10:01:01"}};
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(FormatElapsed(seconds(elapsed)), text) << elapsed;
}

TEST(ProgressLine, FitsTheTerminal) {
  struct Case {
    const char* name;
    std::size_t columns;
    std::string line;
  };
  const Case cases[] = {
      {"cat.bmp", 40, "[3/12] 0:07 cat.bmp"},
      {"photos/holiday/cat.bmp", 24, "[3/12] 0:07 ...y/cat.bmp"},  // the end of a long name stays
      {"photos/cat.bmp", 14, "[3/12] 0:07 mp"},                   // no room for the dots
      {"cat.bmp", 8, "[3/12] 0"},                                  // a very narrow terminal
      {"tab\there\n.bmp", 40, "[3/12] 0:07 tab?here?.bmp"},      // nothing that moves the cursor
      // Cut between characters, never inside one: "é" and "猫" are 2 and 3 bytes.
      {"caf\xC3\xA9/\xE7\x8C\xAB\xE7\x8C\xAB.bmp", 21, "[3/12] 0:07 ...\xE7\x8C\xAB\xE7\x8C\xAB.bmp"},
      {"caf\xC3\xA9/\xE7\x8C\xAB.bmp", 22, "[3/12] 0:07 caf\xC3\xA9/\xE7\x8C\xAB.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgressLine(3, 12, seconds(7), c.name, c.columns), c.line) << c.name << " in " << c.columns;
  }
}

TEST(Batch, WritesUnderTheInputsFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"cat.bmp", "cat.bmp"}, {"a/b/cat.bmp", "cat.bmp"}, {"/cat.bmp", "cat.bmp"},
      {"a/cat.bmp/", "cat.bmp"}, {"/", ""}, {"a/..", ".."}};
  for (const auto& [path, name] : cases) EXPECT_EQ(FileName(path), name) << path;
}

}  // namespace
}  // namespace bmptrace::tool
