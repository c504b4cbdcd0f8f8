/*
 * Checks the platform layer through its public calls: text conversion, counted memory, the choice
 * of processor form, control-group quotas and file streams. The conversion tests run one body over
 * tables of cases, and the other tests build their own input in temporary folders, pipes or device
 * files. The memory ceiling, the forced allocation failures and the active processor form are
 * state that outlives a call, so tests that change them put them back. Byte counts are compared
 * with a value taken at the start of a test, because other code may already hold memory.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/processors.h"
#include "platform/text.h"
#include "support/temp_folder.h"

namespace bmptrace {
namespace {

using platform::NarrowConversion;
using testing::Bytes;
using testing::TempFolder;

struct ConversionCase {
  // Becomes the last part of the test's name, so it must be unique within its table and use only
  // letters, digits and underscores.
  const char* name;
  std::u16string wide;
  NarrowConversion result;
  // Left empty for cases that fail, where the test looks at the untouched buffer instead.
  std::string narrow;  // expected bytes when converted
};

// Keeps the parameter out of the test names.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }


class WideToNarrowTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(WideToNarrowTest, ConvertsOrLeavesTheBufferAlone) {
  const ConversionCase& c = GetParam();
  char buffer[200];
  // The fill makes stray writes visible, and the zero in front makes an untouched buffer read as
  // an empty string. In the case "a" plus a lone surrogate, converting the valid "a" before
  // failing would already change buffer[0].
  std::memset(buffer, 'x', sizeof buffer);
  buffer[0] = '\0';
  EXPECT_EQ(platform::WideToNarrow(c.wide.c_str(), buffer, sizeof buffer), c.result);
  if (c.result == NarrowConversion::kDone) {
    EXPECT_EQ(std::string(buffer), c.narrow);
  } else {
    EXPECT_EQ(buffer[0], '\0');  // nothing written: the path is never cut
    EXPECT_EQ(buffer[1], 'x');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WideToNarrowTest,
    ::testing::Values(
        ConversionCase{"ascii", u"in/picture.bmp", NarrowConversion::kDone, "in/picture.bmp"},
        ConversionCase{"empty", u"", NarrowConversion::kDone, ""},
        ConversionCase{"loneHighSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b",
                       NarrowConversion::kInvalid, ""},
        ConversionCase{"loneHighSurrogateAtEnd", std::u16string(u"a") + char16_t(0xDBFF),
                       NarrowConversion::kInvalid, ""},
        ConversionCase{"loneLowSurrogate", std::u16string(1, char16_t(0xDC00)), NarrowConversion::kInvalid, ""},
        ConversionCase{"reversedPair", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
                       NarrowConversion::kInvalid, ""},
        ConversionCase{"199BytesFit", std::u16string(199, u'a'), NarrowConversion::kDone, std::string(199, 'a')},
        ConversionCase{"200BytesDoNot", std::u16string(200, u'a'), NarrowConversion::kTooLong, ""}),
    [](const ::testing::TestParamInfo<ConversionCase>& test) { return std::string(test.param.name); });

// Characters beyond ASCII: UTF-8 on POSIX systems; on Windows the active code
// page, checked where it is Windows-1252 (Wine's and western Windows' default).
std::vector<ConversionCase> CodePageCases() {
#ifdef _WIN32
  // The expected bytes hold for code page 1252 only; under another one the empty list generates no
  // tests.
  if (GetACP() != 1252) return {};
  return {
      ConversionCase{"inCodePage", u"caf\u00e9\u20ac", NarrowConversion::kDone, "caf\xe9\x80"},
      // Not in the code page: no '?' and no look-alike (a for \u0101), which
      // could name another file.
      ConversionCase{"notInCodePage", u"\u6771.bmp", NarrowConversion::kInvalid, ""},
      ConversionCase{"noBestFit", u"\u0101.bmp", NarrowConversion::kInvalid, ""},
      ConversionCase{"inCodePageTooLong", std::u16string(200, u'\u00e9'), NarrowConversion::kTooLong, ""},
  };
#else
  return {
      ConversionCase{"twoByteUtf8", u"caf\u00e9", NarrowConversion::kDone, "caf\xc3\xa9"},
      ConversionCase{"threeByteUtf8", u"\u20ac\u6771", NarrowConversion::kDone, "\xe2\x82\xac\xe6\x9d\xb1"},
      ConversionCase{"surrogatePair", u"\U0001F600.bmp", NarrowConversion::kDone, "\xf0\x9f\x98\x80.bmp"},
      // 66 three-byte characters are 198 bytes; one more ASCII byte fits,
      // but a 67th three-byte character does not.
      ConversionCase{"multiByteFits", std::u16string(66, u'\u6771') + u"a", NarrowConversion::kDone,
                     [] {
                       // Builds the expected 66 * 3 + 1 = 199 bytes, the most that fits beside the
                       // terminator; 67 characters would need 201.
                       std::string s;
                       for (int i = 0; i < 66; ++i) s += "\xe6\x9d\xb1";
                       return s + "a";
                     }()},
      ConversionCase{"multiByteTooLong", std::u16string(67, u'\u6771'), NarrowConversion::kTooLong, ""},
  };
#endif
}

INSTANTIATE_TEST_SUITE_P(CodePage, WideToNarrowTest, ::testing::ValuesIn(CodePageCases()),
                         [](const ::testing::TestParamInfo<ConversionCase>& test) {
                           return std::string(test.param.name);
                         });

TEST(WideLength, CountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(platform::WideLength(u""), 0u);
  // The first character lies beyond U+FFFF and takes two units, so with "ab" the length is 4
  // units, not 3 characters.
  EXPECT_EQ(platform::WideLength(u"\U0001F600ab"), 4u);
}

class MemoryTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a ceiling or a forced failure can't reach the
  // next test. Here -1 turns forced failures off and 0 lifts the ceiling.
  void TearDown() override {
    platform::FailAllocationsAfter(-1);
    platform::SetMemoryCeiling(0);
  }
};

TEST_F(MemoryTest, HeldBytesFollowRequestsAndReleases) {
  const std::uint64_t before = platform::HeldBytes();
  void* a = platform::Allocate(1000);
  void* b = platform::AllocateZeroed(10, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // 1000 bytes plus 10 * 4 zeroed bytes: the count follows the sizes asked for, without any
  // overhead of the allocator.
  EXPECT_EQ(platform::HeldBytes(), before + 1040);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<unsigned char*>(b)[i], 0);
  platform::Release(a);
  platform::Release(b);
  // Releasing null is allowed and must leave the count unchanged.
  platform::Release(nullptr);
  EXPECT_EQ(platform::HeldBytes(), before);
}

TEST_F(MemoryTest, RequestsBeyondTheCeilingFailAtOnce) {
  platform::SetMemoryCeiling(1 << 20);
  void* held = platform::Allocate(600 * 1024);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(platform::Allocate(600 * 1024), nullptr);  // the two together exceed it
  // 600 KiB and 100 KiB fit under the 1024 KiB ceiling only if the refused request was not
  // counted; with it the sum would be 1300 KiB.
  void* small = platform::Allocate(100 * 1024);
  EXPECT_NE(small, nullptr);
  platform::Release(small);
  platform::Release(held);
  // With the ceiling lifted, the requests below have to fail because of their own size.
  platform::SetMemoryCeiling(0);
  // Sizes that no machine holds, and products that overflow 64 bits.
  EXPECT_EQ(platform::Allocate(UINT64_MAX), nullptr);
  EXPECT_EQ(platform::Allocate(UINT64_MAX - 8), nullptr);
  // The true product is 2^65 - 4, which does not fit in 64 bits, so it must be refused rather than
  // wrapped.
  EXPECT_EQ(platform::AllocateZeroed(UINT64_MAX / 2, 4), nullptr);
  EXPECT_EQ(platform::AllocateZeroed(100000ull * 100000ull, 16), nullptr);
}

// A block grows and shrinks keeping its bytes and the count of held bytes; a
// growth beyond the ceiling fails and leaves the block as it was. Large blocks
// (mappings of their own) grow as well as small ones.
TEST_F(MemoryTest, ReallocatedBlocksKeepTheirBytesAndTheCount) {
  const std::uint64_t before = platform::HeldBytes();
  for (const std::uint64_t size : {std::uint64_t{100}, std::uint64_t{3} << 20}) {
    auto* block = static_cast<unsigned char*>(platform::Allocate(size));
    ASSERT_NE(block, nullptr);
    // The pattern repeats only every 256 bytes, so bytes that are lost or shifted by a little show
    // up.
    for (std::uint64_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
    // A successful Reallocate replaces the old pointer, so from here only the returned one may be
    // used. For size 100 the block grows to 106 bytes and later shrinks to 50.
    auto* grown = static_cast<unsigned char*>(platform::Reallocate(block, size + size / 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(platform::HeldBytes(), before + size + size / 16);
    // Counting the matches gives one expectation for the whole block instead of one for each of up
    // to 3 MiB of bytes.
    std::uint64_t same = 0;
    for (std::uint64_t i = 0; i < size; ++i) same += grown[i] == static_cast<unsigned char>(i * 7);
    EXPECT_EQ(same, size);
    auto* shrunk = static_cast<unsigned char*>(platform::Reallocate(grown, size / 2));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(platform::HeldBytes(), before + size / 2);
    // The ceiling applies to all held bytes, so it is set relative to the starting count. It
    // leaves room for 2 * size, which a block of 3 * size exceeds even if the old block is not
    // counted.
    platform::SetMemoryCeiling(before + 2 * size);
    EXPECT_EQ(platform::Reallocate(shrunk, 3 * size), nullptr);
    platform::SetMemoryCeiling(0);
    EXPECT_EQ(platform::HeldBytes(), before + size / 2);
    // The failed growth leaves shrunk valid and still owned by the test. For size 100 the last
    // byte is at index 49, and 49 * 7 = 343 is stored as 87.
    EXPECT_EQ(shrunk[size / 2 - 1], static_cast<unsigned char>((size / 2 - 1) * 7));
    platform::Release(shrunk);
    EXPECT_EQ(platform::HeldBytes(), before);
  }
}

TEST_F(MemoryTest, FailsOnRequestWhenTold) {
  // One more request succeeds, then requests keep failing until -1 is set. Allocate and
  // AllocateZeroed both obey this.
  platform::FailAllocationsAfter(1);
  void* first = platform::Allocate(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(platform::Allocate(16), nullptr);
  EXPECT_EQ(platform::AllocateZeroed(1, 16), nullptr);
  platform::FailAllocationsAfter(-1);
  void* again = platform::Allocate(16);
  EXPECT_NE(again, nullptr);
  platform::Release(first);
  platform::Release(again);
}

// BMPTRACE_CPU caps the processor form: a form the processor lacks gives the
// best it has below it, and an unknown or missing setting changes nothing.
TEST(CpuForms, TheSettingCapsTheBestForm) {
  using platform::CpuForm;
  const CpuForm best = platform::BestCpuForm();
  // Takes the lower of the two forms, relying on the enumerators rising from weakest to strongest.
  // Where the best is kSsse3, capped(kAvx2) gives kSsse3.
  auto capped = [best](CpuForm form) { return static_cast<int>(form) < static_cast<int>(best) ? form : best; };
  // A null setting stands for a missing variable. Names match exactly, so "AVX2" counts as unknown
  // and gives the best form.
  const struct {
    const char* setting;
    CpuForm expected;
  } cases[] = {
      {nullptr, best},
      {"portable", CpuForm::kPortable},
      {"ssse3", capped(CpuForm::kSsse3)},
      {"avx2", capped(CpuForm::kAvx2)},
      {"", best},
      {"AVX2", best},
      {"avx512", best},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CpuFormForSetting(c.setting), c.expected) << (c.setting ? c.setting : "(none)");
  }
  // UseCpuForm changes the form for the whole process, so the earlier one is kept and set again at
  // the end. The checks between are EXPECTs, which don't leave the test before that.
  const CpuForm before = platform::ActiveCpuForm();
  EXPECT_EQ(platform::UseCpuForm(CpuForm::kAvx2), capped(CpuForm::kAvx2));
  EXPECT_EQ(platform::ActiveCpuForm(), capped(CpuForm::kAvx2));
  EXPECT_EQ(platform::UseCpuForm(CpuForm::kPortable), CpuForm::kPortable);
  EXPECT_EQ(platform::ActiveCpuForm(), CpuForm::kPortable);
  platform::UseCpuForm(before);
}

// A control group's processor quota: the quota over the period, rounded up,
// the tightest of the group and every group above it.
TEST(Processors, QuotaOfTheGroupAndItsParents) {
  // 0 means no limit, and it is also the answer for text that can't be read and for a period of
  // zero. 150000 over 100000 is 1.5 and rounds up to 2; 50000 over 100000 is 0.5 and gives 1.
  const std::pair<const char*, std::uint32_t> lines[] = {
      {"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
      {"", 0}, {"max", 0}, {"abc 100000", 0}, {"100000 0", 0}};
  for (const auto& [line, processors] : lines) EXPECT_EQ(platform::ProcessorsOfQuota(line), processors) << line;

  testing::TempFolder folder;
  std::filesystem::create_directories(folder.File("a/b/c"));
  folder.Write("cpu.max", testing::Bytes{'1', ' ', '1', '\n'});  // one processor at the top
  const auto quota = [&](const char* group, const char* text) {
    folder.Write(std::string(group) + "/cpu.max", testing::Bytes(text, text + std::strlen(text)));
  };
  quota("a", "max 100000\n");
  quota("a/b", "300000 100000\n");
  quota("a/b/c", "max 100000\n");
  EXPECT_EQ(platform::ProcessorsOfControlGroup(folder.path(), "0::/a/b/c\n"), 1u);  // the root's 1
  // Lifts the limit at the top, so the tightest one on the way up from a/b/c is now the 3 of a/b.
  quota("", "max 100000\n");
  EXPECT_EQ(platform::ProcessorsOfControlGroup(folder.path(), "0::/a/b/c\n"), 3u);
  // Limits of groups below don't count: a and the top both say "max", so the 3 of a/b plays no
  // part.
  EXPECT_EQ(platform::ProcessorsOfControlGroup(folder.path(), "0::/a\n"), 0u);
  // Of several lines, the one starting with "0::" names the group to look up.
  EXPECT_EQ(platform::ProcessorsOfControlGroup(folder.path(), "1:cpu:/a/b\n0::/a/b\n"), 3u);
  EXPECT_EQ(platform::ProcessorsOfControlGroup(folder.path(), "1:cpu,cpuacct:/a/b\n"), 0u);  // cgroup v1 only
  // The real number depends on the machine, so only the lower bound can be checked.
  EXPECT_GE(platform::UsableProcessors(), 1u);
}

// On Linux, fopen opens a folder for reading and only the later reads fail, so "rb" needs a check
// of its own in OpenFile.
TEST(FileTest, FoldersDoNotOpen) {
  TempFolder folder;
  EXPECT_EQ(platform::OpenFile(folder.path().c_str(), "rb"), nullptr);
  EXPECT_EQ(platform::OpenFile(folder.path().c_str(), "wb"), nullptr);
}

#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

// Reads the next byte, or -1 at the end.
int NextByte(platform::File* file) {
  // Being unsigned, a byte of 255 stays 255 and can't be mistaken for the -1 at the end.
  unsigned char byte;
  return platform::ReadFile(&byte, 1, 1, file) == 1 ? byte : -1;
}

TEST(FileTest, SkipPassesOverBytesOrMarksTheEnd) {
  TempFolder folder;
  Bytes bytes;
  // 251 is prime and shares no factor with usual buffer sizes, so a skip that is wrong by a whole
  // buffer still lands on a different value.
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251));
  const std::string path = folder.Write("data", bytes);

  platform::File* file = platform::OpenFile(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  platform::SkipBytes(file, 0);
  EXPECT_EQ(NextByte(file), 0);
  // One byte has been read, so this skip goes from 1 to 5001; reading the next byte moves on to
  // 5002 and leaves 4998.
  platform::SkipBytes(file, 5000);
  EXPECT_EQ(NextByte(file), 5001 % 251);
  EXPECT_EQ(platform::BytesLeft(file), 10000u - 5002u);
  platform::SkipBytes(file, 4998);
  // Stopping exactly at the end doesn't mark it; as in C streams, the mark needs an attempt to go
  // beyond the last byte.
  EXPECT_FALSE(platform::AtEndOfFile(file));
  EXPECT_EQ(platform::BytesLeft(file), 0u);
  EXPECT_EQ(NextByte(file), -1);
  platform::CloseFile(file);

  file = platform::OpenFile(path.c_str(), "rb");
  platform::SkipBytes(file, 10001);  // past the end, like a read of those bytes
  EXPECT_TRUE(platform::AtEndOfFile(file));
  platform::CloseFile(file);

  file = platform::OpenFile(path.c_str(), "rb");
  // Taken as a signed 64-bit offset this would be -1, a step backwards, yet it must count as going
  // past the end.
  platform::SkipBytes(file, UINT64_MAX);
  EXPECT_TRUE(platform::AtEndOfFile(file));
  platform::CloseFile(file);
}

// A stream reading from a pipe that holds `bytes` (at most the pipe's buffer)
// and then ends.
platform::File* PipeHolding(const Bytes& bytes) {
  int ends[2];
#ifdef _WIN32
  // Binary mode keeps Windows from translating line ends or taking byte 26 as the end of the data.
  if (_pipe(ends, 65536, _O_BINARY) != 0) return nullptr;
  const bool written = _write(ends[1], bytes.data(), static_cast<unsigned>(bytes.size())) == int(bytes.size());
  _close(ends[1]);
  return written ? platform::AdoptStream(_fdopen(ends[0], "rb")) : nullptr;
#else
  if (pipe(ends) != 0) return nullptr;
  const bool written = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // The reader sees the end only once the write end is closed; left open, a read past the last
  // byte would wait forever.
  close(ends[1]);
  return written ? platform::AdoptStream(fdopen(ends[0], "rb")) : nullptr;
#endif
}

TEST(FileTest, SkipReadsThroughAPipe) {
  Bytes bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  platform::File* file = PipeHolding(bytes);
  ASSERT_NE(file, nullptr);
  // A pipe has no known size, which BytesLeft reports as UINT64_MAX. It can't seek either, so
  // skipping has to consume the bytes.
  EXPECT_EQ(platform::BytesLeft(file), UINT64_MAX);
  platform::SkipBytes(file, 9000);
  EXPECT_EQ(NextByte(file), 9000 % 251);
  // Only 999 bytes remain after the 9001 already taken, so this runs into the end and marks it.
  platform::SkipBytes(file, 5000);
  EXPECT_TRUE(platform::AtEndOfFile(file));
  platform::CloseFile(file);
}

TEST(FileTest, DiscardRemovesRegularFilesOnly) {
  TempFolder folder;
  const std::string path = folder.File("cut.bmp");
  platform::File* file = platform::OpenFile(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  platform::WriteFile("BM", 1, 2, file);
  // DiscardFile also finishes with the stream, so the test doesn't close it.
  platform::DiscardFile(file, path.c_str());
  EXPECT_FALSE(testing::FileExists(path));

  file = platform::OpenFile(kNullDevice, "wb");
  ASSERT_NE(file, nullptr);
  // A device must survive this, even in a run whose rights would allow deleting it.
  platform::DiscardFile(file, kNullDevice);
  file = platform::OpenFile(kNullDevice, "wb");
  EXPECT_NE(file, nullptr);  // still there
  if (file != nullptr) platform::CloseFile(file);
}

TEST(FileTest, WriteFailuresShowWhenFlushing) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device on Windows";
#endif
  platform::File* file = platform::OpenFile("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  // The two bytes may just sit in the stream's buffer, so the result here says nothing; the device
  // refuses them when they are flushed.
  platform::WriteFile("BM", 1, 2, file);
  EXPECT_FALSE(platform::FlushFile(file));
  // Read straight after the flush, before another call can replace the error code.
  EXPECT_EQ(platform::LastSystemError(), ENOSPC);
  platform::DiscardFile(file, "/dev/full");
  EXPECT_TRUE(testing::FileExists("/dev/full"));
}

}  // namespace
}  // namespace bmptrace
