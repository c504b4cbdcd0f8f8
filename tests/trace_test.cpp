// Whole traces through BMPTrace and RunTrace: paths, failures and what the
// output file holds.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>

#include "bitmap/bitmap_image.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "bmptrace.h"
#include "export/front_end.h"
#include "export/run_trace.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/color_matchers.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"
#include "trace/edge_stages.h"
#include "trace/luminance.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::Bytes;
using testing::FileExists;
using testing::ReadBytes;
using testing::TempFolder;
using testing::Wide;

// A small 24-bit picture of many colours.
Bytes ColourfulPicture(int width, int height) {
  std::vector<std::vector<ColorQuad>> rows(height, std::vector<ColorQuad>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rows[y][x] = Rgb(static_cast<std::uint8_t>(37 * x + 11 * y), static_cast<std::uint8_t>(201 * y + 5 * x),
                       static_cast<std::uint8_t>(13 * x * y));
    }
  }
  return testing::Rgb24File(rows);
}

int32_t Trace(const std::string& input, const std::string& output) {
  return BMPTrace(Wide(input).c_str(), Wide(output).c_str());
}

// On pictures below 3 pixels in either direction no numeric stage changes a
// cell, so the output is the luminance picture in grey.
TEST(BMPTrace, NarrowPicturesComeOutAsTheirLuminance) {
  TempFolder folder;
  for (const auto& size : {std::pair{1, 1}, {2, 2}, {1, 7}, {9, 2}}) {
    const std::string input = folder.Write("in.bmp", ColourfulPicture(size.first, size.second));
    const std::string output = folder.File("out.bmp");
    EXPECT_EQ(Trace(input, output), 0);
    BitmapImage in;
    BitmapImage out;
    testing::LoadOrFail(in, input);
    testing::LoadOrFail(out, output);
    ASSERT_EQ(out.Width(), size.first);
    ASSERT_EQ(out.Height(), size.second);
    EXPECT_EQ(out.BitDepth(), 24);
    for (int y = 0; y < size.second; ++y) {
      for (int x = 0; x < size.first; ++x) {
        const auto l = static_cast<std::uint8_t>(Luminance(in.PixelAt(x, y)));
        EXPECT_EQ(out.PixelAt(x, y), Rgb(l, l, l)) << x << "," << y;
      }
    }
  }
}

TEST(BMPTrace, ThirtyTwoBitOutputHasZeroFourthBytes) {
  TempFolder folder;
  testing::BmpFields fields;
  fields.biBitCount = 32;
  fields.biWidth = 2;
  fields.biHeight = 1;
  Bytes bytes = testing::HeaderBytes(fields);
  bytes.insert(bytes.end(), {10, 20, 30, 255, 200, 100, 50, 255});
  const std::string input = folder.Write("in.bmp", bytes);
  const std::string output = folder.File("out.bmp");
  EXPECT_EQ(Trace(input, output), 0);
  const Bytes written = ReadBytes(output);
  ASSERT_EQ(written.size(), 62u);
  EXPECT_EQ(testing::Read16(written, 28), 32u);
  const auto a = static_cast<std::uint8_t>(Luminance(ColorQuad{10, 20, 30, 0}));
  const auto b = static_cast<std::uint8_t>(Luminance(ColorQuad{200, 100, 50, 0}));
  EXPECT_EQ(Bytes(written.begin() + 54, written.end()), (Bytes{a, a, a, 0, b, b, b, 0}));
}

TEST(BMPTrace, NullPathsDoNothing) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(4, 4));
  EXPECT_EQ(BMPTrace(nullptr, Wide(folder.File("out.bmp")).c_str()), 0);
  EXPECT_EQ(BMPTrace(Wide(input).c_str(), nullptr), 0);
  EXPECT_EQ(BMPTrace(nullptr, nullptr), 0);
  EXPECT_FALSE(FileExists(folder.File("out.bmp")));
}

// A narrow path with its zero must fit in 200 bytes; a longer one is refused,
// never cut (a cut path could name another file).
TEST(BMPTrace, PathsLongerThan199BytesAreRefused) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(4, 4));
  const std::string base = folder.path() + "/";
  ASSERT_LT(base.size(), 150u);
  for (std::size_t length : {199u, 200u, 201u}) {
    const std::string output = base + std::string(length - base.size() - 4, 'o') + ".bmp";
    ASSERT_EQ(output.size(), length);
    EXPECT_EQ(Trace(input, output), 0);
    EXPECT_EQ(FileExists(output), length <= 199) << length;
    // Cut to 199 bytes, the long name would have named this file.
    EXPECT_FALSE(FileExists(output.substr(0, 199)) && length > 199);
    std::remove(output.c_str());

    // The same for the input: a long input path is refused before anything is read.
    const std::string longInput = base + std::string(length - base.size() - 4, 'i') + ".bmp";
    testing::WriteBytes(longInput, ColourfulPicture(3, 3));
    const std::string out2 = folder.File("out2.bmp");
    EXPECT_EQ(Trace(longInput, out2), 0);
    EXPECT_EQ(FileExists(out2), length <= 199) << length;
    std::remove(out2.c_str());
    std::remove(longInput.c_str());
  }
  // A path whose UTF-8 form is too long although it has few UTF-16 units.
  std::string wideOutput = base;
  while (wideOutput.size() < 200) wideOutput += "\xe6\x9d\xb1";
  EXPECT_EQ(Trace(input, wideOutput), 0);
  EXPECT_FALSE(FileExists(wideOutput));
}

#ifndef _WIN32
TEST(BMPTrace, NonAsciiPathsWork) {
  TempFolder folder;
  const std::string input = folder.Write("caf\xc3\xa9 \xe6\x9d\xb1.bmp", ColourfulPicture(4, 4));
  const std::string output = folder.File("\xf0\x9f\x98\x80.bmp");
  EXPECT_EQ(Trace(input, output), 0);
  EXPECT_TRUE(FileExists(output));
}
#else
// Narrow file names on Windows are in the active code page; the test knows
// Windows-1252 (Wine's default), where é is 0xE9 and € is 0x80. A character
// that the code page lacks makes the path unusable, and nothing is written.
TEST(BMPTrace, NonAsciiPathsWork) {
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  TempFolder folder;
  const std::string input = folder.Write("caf\xe9 \x80.bmp", ColourfulPicture(4, 4));
  const std::string output = folder.File("\xe9t\xe9.bmp");
  const std::string wideFolder = folder.path() + "/";  // ASCII, as TempFolder makes it
  ASSERT_EQ(BMPTrace(Wide(wideFolder + "caf\xc3\xa9 \xe2\x82\xac.bmp").c_str(),
                     Wide(wideFolder + "\xc3\xa9t\xc3\xa9.bmp").c_str()),
            0);
  EXPECT_TRUE(FileExists(output));
  EXPECT_EQ(BMPTrace(Wide(wideFolder + "caf\xc3\xa9 \xe2\x82\xac.bmp").c_str(),
                     Wide(wideFolder + "\xe6\x9d\xb1.bmp").c_str()),
            0);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // the input and the first output
}
#endif

// A path that is not valid UTF-16 names no file: the call ends before the
// input is read, however large it is.
TEST(BMPTrace, ALoneSurrogateIsRefusedBeforeAnyRead) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(4, 4));
  const testing::WidePath badOutput = Wide(folder.File("out")) + BMPTraceChar(0xD800) + Wide(".bmp");
  platform::FailFileCall(platform::FileCall::kRead, 0, 0);  // counts reads afresh
  EXPECT_EQ(BMPTrace(Wide(input).c_str(), badOutput.c_str()), 0);
  EXPECT_EQ(platform::FileCallsMade(platform::FileCall::kRead), 0u);
  const testing::WidePath badInput = Wide(folder.File("in")) + BMPTraceChar(0xDC00) + Wide(".bmp");
  EXPECT_EQ(BMPTrace(badInput.c_str(), Wide(folder.File("out2.bmp")).c_str()), 0);
  EXPECT_FALSE(FileExists(folder.File("out2.bmp")));
  // Nothing but the input is in the folder.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// After a failed load nothing more runs: the output is not created, emptied or touched.
TEST(BMPTrace, AFailedLoadLeavesTheOutputAlone) {
  TempFolder folder;
  const std::string output = folder.File("out.bmp");
  const Bytes previous = {'k', 'e', 'e', 'p'};
  testing::WriteBytes(output, previous);
  const auto before = std::filesystem::last_write_time(output);
  const std::string notBmp = folder.Write("text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'});
  for (const std::string& input : {folder.File("missing.bmp"), notBmp, folder.path(), std::string()}) {
    EXPECT_EQ(Trace(input, output), 0);
    EXPECT_EQ(ReadBytes(output), previous) << input;
  }
  EXPECT_EQ(std::filesystem::last_write_time(output), before);
  // And no file is created where there was none.
  EXPECT_EQ(Trace(notBmp, folder.File("new.bmp")), 0);
  EXPECT_FALSE(FileExists(folder.File("new.bmp")));
}

TEST(BMPTrace, AFailedLoadKeepsTheRecordedPicture) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(6, 5));
  TraceState state;
  const std::string a = folder.File("a.bmp");
  const std::string missing = folder.File("missing.bmp");
  const std::string b = folder.File("b.bmp");
  const TraceSettings settings;
  PictureSource source;
  source.path = input.c_str();
  ASSERT_TRUE(TraceIntoFile(state, settings, source, a.c_str()).ok());
  source.path = missing.c_str();
  EXPECT_FALSE(TraceIntoFile(state, settings, source, b.c_str()).ok());
  EXPECT_EQ(state.width, 6u);
  EXPECT_EQ(state.height, 5u);
  EXPECT_EQ(state.sourceBitDepth, 24);
  EXPECT_FALSE(state.intensity.Exists());
  EXPECT_FALSE(state.direction.Exists());
  EXPECT_FALSE(state.magnitude.Exists());
}

TEST(BMPTrace, AnUnwritableOutputIsNotAnError) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(5, 5));
  EXPECT_EQ(Trace(input, folder.File("missing/out.bmp")), 0);
  EXPECT_EQ(Trace(input, ""), 0);
  EXPECT_EQ(Trace(input, folder.path()), 0);
#ifndef _WIN32
  EXPECT_EQ(Trace(input, "/dev/full"), 0);
#endif
  TraceState state;
  const std::string output = folder.File("missing/out.bmp");
  PictureSource source;
  source.path = input.c_str();
  EXPECT_EQ(TraceIntoFile(state, TraceSettings{}, source, output.c_str()).problem, Problem::kCannotWrite);
  EXPECT_FALSE(state.intensity.Exists());  // the planes are released all the same
  EXPECT_EQ(platform::HeldBytes(), 0u);
}

// The input is read completely and closed before the output is opened, so a
// picture can be traced onto itself.
TEST(BMPTrace, TheOutputMayReplaceTheInput) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(7, 3));
  const std::string copy = folder.Write("copy.bmp", ColourfulPicture(7, 3));
  EXPECT_EQ(Trace(copy, folder.File("expected.bmp")), 0);
  EXPECT_EQ(Trace(input, input), 0);
  EXPECT_EQ(ReadBytes(input), ReadBytes(folder.File("expected.bmp")));
}

// Every request of a trace in turn fails: each failure ends the trace without
// an output file, a leak or a crash.
TEST(BMPTrace, RunningOutOfMemoryAtAnyRequestWritesNothing) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", ColourfulPicture(9, 8));
  const std::string output = folder.File("out.bmp");
  bool completed = false;
  for (long allowed = 0; allowed < 20 && !completed; ++allowed) {
    platform::FailAllocationsAfter(allowed);
    const Failure outcome = testing::TraceFile(input, output);
    platform::FailAllocationsAfter(-1);
    completed = outcome.ok();
    if (!completed) {
      EXPECT_EQ(outcome.problem, Problem::kOutOfMemory) << allowed;
      EXPECT_FALSE(FileExists(output)) << allowed;
    }
    EXPECT_EQ(platform::HeldBytes(), 0u) << allowed;
  }
  EXPECT_TRUE(completed);
  EXPECT_TRUE(FileExists(output));
}

// A picture whose trace cannot get what its plan says it holds is refused
// from its header, before anything is allocated; one byte more and it is
// traced.
TEST(BMPTrace, APictureIsRefusedFromItsHeaderOnlyWhenItsTraceCannotFit) {
  TempFolder folder;
  const std::string output = folder.File("out.bmp");
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{9, 8}, {1, 1}, {600, 9}};  // 600: padded plane rows
  for (const auto& [width, height] : sizes) {
    const std::int32_t w = static_cast<std::int32_t>(width);
    const std::int32_t h = static_cast<std::int32_t>(height);
    const std::uint64_t peak = PlanTrace(w, h, 24, PlanSource::kBmpFile, PlanOutput::kBmpFile, 1).peakBytes;
    const std::string input = folder.Write("in.bmp", ColourfulPicture(static_cast<int>(width), static_cast<int>(height)));
    platform::SetMemoryCeiling(peak + platform::kBlockHeaderBytes - 1);
    const Failure refused = testing::TraceFile(input, output);
    platform::SetMemoryCeiling(peak + platform::kBlockHeaderBytes);
    const Failure traced = testing::TraceFile(input, output);
    platform::SetMemoryCeiling(0);
    EXPECT_EQ(refused.problem, Problem::kOutOfMemory) << width << " x " << height;
    EXPECT_TRUE(traced.ok()) << width << " x " << height;
    EXPECT_EQ(platform::HeldBytes(), 0u);
  }
  EXPECT_TRUE(FileExists(output));
}

}  // namespace
}  // namespace bmptrace
