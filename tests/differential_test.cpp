// Whole traces of random pictures with the reference stages and with the fast
// ones: the output files must be the same, byte for byte. Every depth, every
// size from 1 × 1 to 9 × 9 and random sizes up to 300 (and a few wider than
// 512), noisy and smooth
// pictures, some files cut short; the seed makes every run the same. In each
// processor form this machine has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "export/run_trace.h"
#include "support/bmp_bytes.h"
#include "support/cpu_forms.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace {

using testing::Append16;
using testing::Append32;
using testing::BmpFields;
using testing::Bytes;
using testing::HeaderBytes;
using testing::TempFolder;

// A trace runs the built form unless BMPTRACE_STAGES names the literal
// reference stages; CI runs the whole suite once so, and this test is what
// fails there if the setting is not taken.
TEST(StageForms, TheEnvironmentCanChooseTheReferenceStages) {
  const char* setting = std::getenv("BMPTRACE_STAGES");
  const bool reference = setting != nullptr && std::strcmp(setting, "reference") == 0;
  EXPECT_EQ(DefaultStageForm(), reference ? StageForm::kReference : kBuiltForm);
}

// A BMP file of `depth` bits with a random palette (or 5-6-5 masks at 16
// bits, half of the time) and random pixels: independent noise, or a smooth
// field with a little noise, whose gradients fall around the thresholds.
Bytes RandomBmp(std::mt19937& random, std::int32_t width, std::int32_t height, int depth, bool smooth) {
  BmpFields fields;
  fields.biWidth = width;
  fields.biHeight = height;
  fields.biBitCount = static_cast<std::uint16_t>(depth);
  const bool masked = depth == 16 && random() % 2 == 0;
  const std::uint32_t paletteEntries = depth <= 8 ? 1u << depth : 0;
  fields.biCompression = masked ? 3 : 0;
  fields.bfOffBits = 54 + 4 * paletteEntries + (masked ? 12 : 0);
  Bytes bytes = HeaderBytes(fields);
  for (std::uint32_t i = 0; i < paletteEntries; ++i) Append32(bytes, static_cast<std::uint32_t>(random()));
  if (masked) {
    Append32(bytes, 0xF800);
    Append32(bytes, 0x07E0);
    Append32(bytes, 0x001F);
  }
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
  const double slopeX = std::uniform_real_distribution<double>(-8, 8)(random);
  const double slopeY = std::uniform_real_distribution<double>(-8, 8)(random);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::uint64_t i = 0; i < rowBytes; ++i) {
      std::uint32_t value = random();
      if (smooth) {
        const double field = 128 + slopeX * static_cast<double>(i) + slopeY * y + static_cast<double>(value % 9);
        value = static_cast<std::uint32_t>(static_cast<std::int64_t>(field) & 0xFF);
      }
      bytes.push_back(static_cast<std::uint8_t>(value));
    }
  }
  return bytes;
}

class Differential : public testing::InEachCpuForm {};
BMPTRACE_IN_EACH_CPU_FORM(Differential);

TEST_P(Differential, FastAndReferenceTracesWriteTheSameBytes) {
  TempFolder folder;
  std::mt19937 random(20261222);
  const int depths[] = {1, 4, 8, 16, 24, 32};
  int traced = 0;
  for (int round = 0; round < 130; ++round) {
    // The small sizes each once, then random ones.
    std::int32_t width = round < 81 ? 1 + round % 9 : 1 + static_cast<std::int32_t>(random() % 300);
    if (round % 40 == 39) width = 512 + static_cast<std::int32_t>(random() % 600);  // padded plane rows
    std::int32_t height = round < 81 ? 1 + round / 9 : 1 + static_cast<std::int32_t>(random() % 300);
    const int depth = depths[random() % 6];
    Bytes bytes = RandomBmp(random, width, height, depth, random() % 2 == 0);
    if (random() % 8 == 0) bytes.resize(54 + random() % (bytes.size() - 53));  // cut short
    const std::string input = folder.Write("in.bmp", bytes);
    const std::string reference = folder.File("reference.bmp");
    const std::string fast = folder.File("fast.bmp");
    const Failure referenceOutcome = testing::TraceFile(input, reference, StageForm::kReference);
    const Failure fastOutcome = testing::TraceFile(input, fast, StageForm::kFast);
    ASSERT_EQ(referenceOutcome.problem, fastOutcome.problem) << "round " << round;
    if (!referenceOutcome.ok()) continue;
    ++traced;
    ASSERT_EQ(testing::ReadBytes(reference), testing::ReadBytes(fast))
        << "round " << round << ": " << width << " x " << height << ", " << depth << " bits";
  }
  EXPECT_GT(traced, 100);
}

}  // namespace
}  // namespace bmptrace
