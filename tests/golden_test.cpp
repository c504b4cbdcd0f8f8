// The golden list: the hash of the edge drawing of every test picture, the
// bundled corpus and the generated pictures alike, committed once in
// golden/. Every target (every processor, C library and floating-point
// model) must reproduce every hash. The corpus hashes are those of the
// independently made files in data/expected, which corpus_test compares
// every corpus trace with byte for byte; so the corpus pictures are traced
// there, once, and here the list is checked against those files. The
// generated pictures' hashes were taken once and hold every target to the
// same bytes; they are traced here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fnv1a.h"
#include "support/golden.h"
#include "support/temp_folder.h"

namespace bmptrace {
namespace testing {
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }
}  // namespace testing

namespace {

using testing::GoldenCase;

const std::string kData = BMPTRACE_TEST_DATA;
const std::string kGolden = BMPTRACE_GOLDEN;

std::vector<GoldenCase> AllCases() { return testing::GoldenCases(kData, kGolden); }

std::vector<GoldenCase> GeneratedCases() {
  std::vector<GoldenCase> generated;
  for (const GoldenCase& c : AllCases()) {
    if (c.generated) generated.push_back(c);
  }
  return generated;
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, ReproducesTheHash) {
  const GoldenCase& c = GetParam();
  ASSERT_FALSE(c.expectedHash.empty()) << c.name << ": not in the golden list; its hash here is "
                                       << testing::TraceHash(c).hash;
  const testing::TracedHash got = testing::TraceHash(c);
  if (got.hash == c.expectedHash) return;
  ADD_FAILURE() << c.name << ": output hash " << got.hash << ", golden " << c.expectedHash << "\n"
                << testing::DescribeDifference(c, got);
}

INSTANTIATE_TEST_SUITE_P(Pictures, GoldenTest, ::testing::ValuesIn(GeneratedCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& test) {
                           std::string name = test.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The corpus part of the list is not this code's own output: each corpus
// picture has a line, whose hash is that of the independently made file in
// data/expected, or "-" where that holds no output because the picture is
// refused.
TEST(GoldenList, CorpusHashesAreThoseOfTheExpectedFiles) {
  for (const GoldenCase& c : AllCases()) {
    if (c.generated) continue;
    EXPECT_FALSE(c.expectedHash.empty()) << c.name << ": not in the golden list";
    const std::string expected =
        testing::FileExists(c.expectedFile) ? testing::HashText(testing::ReadBytes(c.expectedFile)) : "-";
    EXPECT_EQ(c.expectedHash, expected) << c.name;
  }
}

// Every line of the list belongs to a picture that is still there.
TEST(GoldenList, HasNoStaleLines) {
  for (const std::string& name : testing::StaleGoldenNames(kData, kGolden)) {
    ADD_FAILURE() << "golden list names " << name << ", which is no longer a test picture";
  }
}

}  // namespace
}  // namespace bmptrace
