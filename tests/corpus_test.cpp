// Whole traces of the bundled test pictures, byte for byte against the
// expected outputs in data/expected. Those files were not made by this code:
// an independent, deliberately literal implementation of the tracing rules
// produced them (see data/expected/README.md), so a match checks the whole
// chain against a second reading of the rules, not against an earlier run of
// this code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "export/run_trace.h"
#include "support/color_matchers.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"
#include "trace/luminance.h"

namespace bmptrace {
namespace {

using testing::TempFolder;

const std::string kData = BMPTRACE_TEST_DATA;

struct CorpusFile {
  std::string corpus;    // "bmpsuite" or "photos"
  std::string relative;  // path inside the corpus
  bool traced;           // false: the load fails and no output is written
  std::string input() const { return kData + "/" + corpus + "/" + relative; }
  std::string expected() const {
    std::string name = relative;
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return kData + "/expected/" + corpus + "/" + name;
  }
};

void PrintTo(const CorpusFile& f, std::ostream* out) { *out << f.corpus << "/" << f.relative; }

std::vector<CorpusFile> ReadOutcomes() {
  std::vector<CorpusFile> files;
  for (const char* corpus : {"bmpsuite", "photos"}) {
    std::ifstream in(kData + "/expected/" + corpus + "/outcomes.tsv");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      CorpusFile file;
      std::string outcome;
      file.corpus = corpus;
      if (!std::getline(fields, file.relative, '\t') || !std::getline(fields, outcome)) continue;
      file.traced = outcome == "traced";
      files.push_back(file);
    }
  }
  return files;
}

class CorpusTest : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusTest, TracesToTheExpectedBytes) {
  const CorpusFile& file = GetParam();
  TempFolder folder;
  const std::string output = folder.File("out.bmp");
  const Failure outcome = testing::TraceFile(file.input(), output);
  if (!file.traced) {
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(testing::FileExists(output));
    return;
  }
  ASSERT_TRUE(outcome.ok()) << "problem " << int(outcome.problem);
  const testing::Bytes got = testing::ReadBytes(output);
  const testing::Bytes expected = testing::ReadBytes(file.expected());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], expected[i]) << "first difference at byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest, ::testing::ValuesIn(ReadOutcomes()),
                         [](const ::testing::TestParamInfo<CorpusFile>& test) {
                           std::string name = test.param.corpus + "_" + test.param.relative;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Every bundled picture has its outcome, so the traces above leave none out
// (the golden list does not trace the corpus again).
TEST(Corpus, EveryPictureHasAnOutcome) {
  std::set<std::string> listed;
  for (const CorpusFile& file : ReadOutcomes()) listed.insert(file.corpus + "/" + file.relative);
  std::size_t pictures = 0;
  for (const char* corpus : {"bmpsuite", "photos"}) {
    const std::filesystem::path root = std::filesystem::path(kData) / corpus;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
      ++pictures;
      const std::string name = std::string(corpus) + "/" + entry.path().lexically_relative(root).generic_string();
      EXPECT_EQ(listed.count(name), 1u) << name << " has no line in outcomes.tsv";
    }
  }
  EXPECT_EQ(pictures, listed.size());
}

// The regions of an edge drawing of a direct-colour picture, checked against
// the input itself: the outermost frame is the input's luminance, the ring
// one pixel inside is 0, 255 or the luminance (where the direction was -1),
// and everything further in is 0 or 255.
TEST(EdgeDrawing, FrameRingAndInterior) {
  for (const char* name : {"astronaut301x217-im-24.bmp", "astronaut301x217-im-32.bmp"}) {
    TempFolder folder;
    const std::string input = kData + "/photos/" + name;
    const std::string output = folder.File("out.bmp");
    ASSERT_TRUE(testing::TraceFile(input, output).ok());
    BitmapImage in;
    BitmapImage out;
    testing::LoadOrFail(in, input);
    testing::LoadOrFail(out, output);
    ASSERT_EQ(out.Width(), in.Width());
    ASSERT_EQ(out.Height(), in.Height());
    EXPECT_EQ(out.BitDepth(), in.BitDepth());
    int ringKeptLuminance = 0;
    for (int y = 0; y < in.Height(); ++y) {
      for (int x = 0; x < in.Width(); ++x) {
        const ColorQuad p = out.PixelAt(x, y);
        ASSERT_TRUE(p.red == p.green && p.green == p.blue && p.alpha == 0);
        const int luminance = Luminance(in.PixelAt(x, y));
        const int distance = std::min(std::min(x, y), std::min(in.Width() - 1 - x, in.Height() - 1 - y));
        if (distance == 0) {
          ASSERT_EQ(p.red, luminance) << x << "," << y;
        } else if (distance == 1) {
          ASSERT_TRUE(p.red == 0 || p.red == 255 || p.red == luminance) << x << "," << y;
          ringKeptLuminance += p.red != 0 && p.red != 255;
        } else {
          ASSERT_TRUE(p.red == 0 || p.red == 255) << x << "," << y;
        }
      }
    }
    (void)ringKeptLuminance;
  }
}

}  // namespace
}  // namespace bmptrace
