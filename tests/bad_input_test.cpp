// Hostile and broken inputs, traced whole: every file of the bad and
// questionable parts of the BMP test suite, header fields at their limits,
// sizes that no trace can finish, and files cut inside the palette, the mask
// block or the first row. Each row states whether the trace succeeds (and so
// writes an output of the input's size and depth) or which reason rejects the
// input (and so writes nothing), and every trace must give its memory back.
//
// The rejections of single header fields by the reader, path lengths and
// unwritable outputs have their own tests beside the reader and the trace;
// this table holds what those do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "export/run_trace.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::Append16;
using testing::Append32;
using testing::BmpFields;
using testing::Bytes;
using testing::FileExists;
using testing::TempFolder;

const std::string kSuite = std::string(BMPTRACE_TEST_DATA) + "/bmpsuite";

// The whole table runs as on a machine of 256 MB, so that a size the trace
// refuses is refused the same way everywhere and no row can touch gigabytes.
constexpr std::uint64_t kTableMemory = 256u << 20;

struct BadInput {
  std::string name;
  std::string suiteFile;  // a file of the test suite, or empty: `bytes` is the input
  Bytes bytes;
  Problem problem = Problem::kNone;  // kNone: traced
  std::int64_t value = 0;                    // the reason's header value
  // For a traced input, the output's expected size and depth (0: not stated).
  std::int32_t width = 0, height = 0, depth = 0;
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

BadInput Traced(std::string name, Bytes bytes, std::int32_t width, std::int32_t height, std::int32_t depth) {
  BadInput c;
  c.name = std::move(name);
  c.bytes = std::move(bytes);
  c.width = width;
  c.height = height;
  c.depth = depth;
  return c;
}

BadInput Rejected(std::string name, Bytes bytes, Problem problem, std::int64_t value = 0) {
  BadInput c;
  c.name = std::move(name);
  c.bytes = std::move(bytes);
  c.problem = problem;
  c.value = value;
  return c;
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put16(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Offsets of the header fields that the rows change.
constexpr std::size_t kOffBits = 10, kInfoSize = 14, kHeight = 22, kPlanes = 26, kBitCount = 28,
                      kCompression = 30, kColorsUsed = 46;

std::uint64_t RowBytes(std::int32_t width, std::int32_t depth) {
  return (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
}

bool Indexed(std::int32_t depth) { return depth == 1 || depth == 4 || depth == 8; }

// A complete, valid file of width × height pixels: the whole palette at 1, 4
// and 8 bits (entry i a colour of its own), 5-6-5 masks at 16 bits with
// compression 3, and rows of varied bytes.
Bytes Picture(std::int32_t depth, std::int32_t width, std::int32_t height, std::uint32_t compression = 0) {
  BmpFields fields;
  fields.biBitCount = static_cast<std::uint16_t>(depth);
  fields.biWidth = width;
  fields.biHeight = height;
  fields.biCompression = compression;
  const std::uint32_t entries = Indexed(depth) ? 1u << depth : 0;
  const std::uint32_t masks = compression == 3 ? 12 : 0;
  fields.bfOffBits = 54 + 4 * entries + masks;
  Bytes bytes = testing::HeaderBytes(fields);
  for (std::uint32_t i = 0; i < entries; ++i) {
    testing::AppendColor(bytes, ColorQuad{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                          static_cast<std::uint8_t>(i * 31), 0});
  }
  if (masks != 0) {
    for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) Append32(bytes, mask);
  }
  const std::uint64_t pixelBytes = RowBytes(width, depth) * static_cast<std::uint64_t>(height);
  for (std::uint64_t i = 0; i < pixelBytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  return bytes;
}

Bytes Cut(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Every file of the suite's bad (b/) and questionable (q/) parts, with what
// rejects it. The reader takes every information header as 40 bytes, so the
// OS/2 files with 12-byte headers show a compression made of their later
// fields; 32-bit files with masks are rejected, 16-bit ones traced.
std::vector<BadInput> SuiteRows() {
  const Problem compression = Problem::kUnsupportedCompression;
  const Problem bitFields = Problem::kBitFieldsNotSixteenBits;
  const Problem bitCount = Problem::kUnsupportedBitCount;
  struct Row {
    const char* file;
    Problem problem;
    std::int64_t value;
  };
  const Row rows[] = {
      {"b/badbitcount.bmp", bitCount, 30000},
      {"b/badbitssize.bmp", Problem::kNone, 0},
      {"b/baddens1.bmp", Problem::kNone, 0},
      {"b/baddens2.bmp", Problem::kNone, 0},
      {"b/badfilesize.bmp", Problem::kNone, 0},
      {"b/badheadersize.bmp", Problem::kNone, 0},
      {"b/badpalettesize.bmp", Problem::kNone, 0},
      {"b/badplanes.bmp", Problem::kNone, 0},
      {"b/badrle.bmp", compression, 1},
      {"b/badrle4.bmp", compression, 2},
      {"b/badrle4bis.bmp", compression, 2},
      {"b/badrle4ter.bmp", compression, 2},
      {"b/badrlebis.bmp", compression, 1},
      {"b/badrleter.bmp", compression, 1},
      {"b/badwidth.bmp", Problem::kInvalidWidth, -127},
      {"b/pal8badindex.bmp", Problem::kNone, 0},
      // 3000000 × 2000000 at 24 bits: 18 TB of pixel data.
      {"b/reallybig.bmp", Problem::kPictureTooLarge, 0},
      {"b/rgb16-880.bmp", Problem::kNone, 0},
      // The compression is tested before the height.
      {"b/rletopdown.bmp", compression, 1},
      {"b/shortfile.bmp", Problem::kNone, 0},
      {"q/pal1huffmsb.bmp", bitFields, 1},
      {"q/pal1p1.bmp", Problem::kNone, 0},
      {"q/pal2.bmp", bitCount, 2},
      {"q/pal2color.bmp", bitCount, 2},
      {"q/pal4rlecut.bmp", compression, 2},
      {"q/pal4rletrns.bmp", compression, 2},
      {"q/pal8offs.bmp", Problem::kNone, 0},
      {"q/pal8os2-hs.bmp", compression, kOs2CoreHeader},
      {"q/pal8os2-sz.bmp", compression, kOs2CoreHeader},
      {"q/pal8os2sp.bmp", compression, kOs2CoreHeader},
      {"q/pal8os2v2-16.bmp", Problem::kNone, 0},
      {"q/pal8os2v2-40sz.bmp", Problem::kNone, 0},
      {"q/pal8os2v2-sz.bmp", Problem::kNone, 0},
      {"q/pal8os2v2.bmp", Problem::kNone, 0},
      {"q/pal8oversizepal.bmp", Problem::kNone, 0},
      {"q/pal8rlecut.bmp", compression, 1},
      {"q/pal8rletrns.bmp", compression, 1},
      {"q/rgb16-231.bmp", Problem::kNone, 0},
      {"q/rgb16-3103.bmp", Problem::kNone, 0},
      {"q/rgb16faketrns.bmp", Problem::kNone, 0},
      {"q/rgb24jpeg.bmp", compression, 4},
      {"q/rgb24largepal.bmp", Problem::kNone, 0},
      {"q/rgb24lprof.bmp", Problem::kNone, 0},
      {"q/rgb24png.bmp", compression, 5},
      {"q/rgb24rle24.bmp", compression, 4},
      {"q/rgb32-111110.bmp", bitFields, 32},
      {"q/rgb32-7187.bmp", bitFields, 32},
      {"q/rgb32-xbgr.bmp", bitFields, 32},
      {"q/rgb32fakealpha.bmp", Problem::kNone, 0},
      {"q/rgb32h52.bmp", bitFields, 32},
      {"q/rgba16-1924.bmp", Problem::kNone, 0},
      {"q/rgba16-4444.bmp", Problem::kNone, 0},
      {"q/rgba16-5551.bmp", Problem::kNone, 0},
      {"q/rgba32-1.bmp", bitFields, 32},
      {"q/rgba32-1010102.bmp", bitFields, 32},
      {"q/rgba32-2.bmp", bitFields, 32},
      {"q/rgba32-61754.bmp", bitFields, 32},
      {"q/rgba32-81284.bmp", bitFields, 32},
      {"q/rgba32abf.bmp", compression, 6},
      {"q/rgba32h56.bmp", bitFields, 32},
      {"q/rgba64.bmp", bitCount, 64},
  };
  std::vector<BadInput> cases;
  for (const Row& row : rows) {
    BadInput c;
    c.name = row.file;
    c.suiteFile = kSuite + "/" + row.file;
    c.problem = row.problem;
    c.value = row.value;
    cases.push_back(c);
  }
  return cases;
}

// Header fields at their limits, on small complete files.
std::vector<BadInput> HeaderRows() {
  std::vector<BadInput> cases;
  auto patched = [](Bytes bytes, std::size_t offset, std::uint32_t value) {
    Put32(bytes, offset, value);
    return bytes;
  };
  // bfOffBits, a signed value: below the headers no palette entry is read and
  // the rows start at 54; past the end every row stays unread.
  for (std::int32_t depth : {1, 8, 16, 24}) {
    const std::uint32_t compression = depth == 16 ? 3 : 0;
    const Bytes base = Picture(depth, 5, 3, compression);
    const std::uint32_t pastEnd = static_cast<std::uint32_t>(base.size()) + 100;
    for (std::uint32_t offBits : {0x80000000u, 0xFFFFFFFFu, 0u, 53u, pastEnd, 0x7FFFFFFFu, 0xFFFFFF00u}) {
      cases.push_back(Traced("offBits" + std::to_string(offBits) + "_" + std::to_string(depth),
                             patched(base, kOffBits, offBits), 5, 3, depth));
    }
  }
  // biSize is not used, except that a long header ending before the pixel
  // data moves the palette behind it.
  for (std::int32_t depth : {8, 24}) {
    for (std::uint32_t infoSize : {0u, 12u, 41u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      cases.push_back(Traced("infoSize" + std::to_string(infoSize) + "_" + std::to_string(depth),
                             patched(Picture(depth, 5, 3), kInfoSize, infoSize), 5, 3, depth));
    }
  }
  const Bytes rgb = Picture(24, 5, 3);
  cases.push_back(Rejected("heightMinus1", patched(rgb, kHeight, 0xFFFFFFFFu), Problem::kTopDown, -1));
  cases.push_back(Rejected("heightMin", patched(rgb, kHeight, 0x80000000u), Problem::kTopDown, INT32_MIN));
  // Fields that a careless reader would trust: the colour count and the planes.
  for (std::uint32_t used : {1u, 257u, 0xFFFFFFFFu}) {
    cases.push_back(Traced("colorsUsed" + std::to_string(used), patched(Picture(8, 5, 3), kColorsUsed, used), 5, 3, 8));
  }
  Bytes planes = Picture(4, 5, 3);
  Put16(planes, kPlanes, 0);
  cases.push_back(Traced("planes0", planes, 5, 3, 4));
  // Every bit count from 0 to 64 without compression.
  for (std::uint32_t bits = 0; bits <= 64; ++bits) {
    Bytes bytes = Picture(24, 5, 3);
    Put16(bytes, kBitCount, bits);
    const std::string name = "bitCount" + std::to_string(bits);
    if (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) {
      cases.push_back(Traced(name, bytes, 5, 3, static_cast<std::int32_t>(bits)));
    } else {
      cases.push_back(Rejected(name, bytes, Problem::kUnsupportedBitCount, bits));
    }
  }
  // Every compression from 0 to 10, at 16 and at 24 bits.
  for (std::int32_t depth : {16, 24}) {
    for (std::uint32_t compression = 0; compression <= 10; ++compression) {
      const Bytes bytes = patched(Picture(depth, 5, 3), kCompression, compression);
      const std::string name = "compression" + std::to_string(compression) + "_" + std::to_string(depth);
      if (compression == 0 || (compression == 3 && depth == 16)) {
        cases.push_back(Traced(name, bytes, 5, 3, depth));
      } else if (compression == 3) {
        cases.push_back(Rejected(name, bytes, Problem::kBitFieldsNotSixteenBits, depth));
      } else {
        cases.push_back(Rejected(name, bytes, Problem::kUnsupportedCompression, compression));
      }
    }
  }
  return cases;
}

// 54-byte files declaring pictures that no trace can finish: either the edge
// drawing would not fit a BMP file's 32-bit sizes, or the trace (4 bytes a
// pixel at its peak, 16 on the reference stages) would need more memory than
// the machine has. Both are
// refused from the header, before any pixel memory is taken.
std::vector<BadInput> ImpossibleSizeRows() {
  struct Size {
    const char* name;
    std::int32_t width, height;
    // Depths at which the file is storable, so that memory is what refuses it:
    // 100000 × 100000 at 1 bit holds 1.25 GB of pixels, the widest picture 256 MB
    // to 2 GB at 1, 4 and 8 bits; each trace would need 25 GB or more.
    std::set<std::int32_t> storable;
  };
  const Size sizes[] = {{"100000x100000", 100000, 100000, {1}},
                        {"maxWidth", INT32_MAX, 1, {1, 4, 8}},
                        {"maxHeight", 1, INT32_MAX, {}}};
  std::vector<BadInput> cases;
  for (const Size& size : sizes) {
    for (std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
      BmpFields fields;
      fields.biWidth = size.width;
      fields.biHeight = size.height;
      fields.biBitCount = static_cast<std::uint16_t>(depth);
      cases.push_back(Rejected(std::string(size.name) + "_" + std::to_string(depth), testing::HeaderBytes(fields),
                               size.storable.count(depth) != 0 ? Problem::kOutOfMemory
                                                               : Problem::kPictureTooLarge));
    }
  }
  return cases;
}

// Files cut short where the reader must not fail: inside the palette, inside
// the 16-bit mask block, and at every byte of the first stored row. Missing
// palette entries keep their standard colours, missing masks their defaults,
// and rows not read whole stay white.
std::vector<BadInput> CutRows() {
  std::vector<BadInput> cases;
  for (std::int32_t depth : {1, 4, 8}) {
    const Bytes whole = Picture(depth, 5, 3);
    const std::size_t paletteBytes = 4u << depth;
    for (std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{5}, paletteBytes - 1}) {
      cases.push_back(Traced("palette" + std::to_string(depth) + "Cut" + std::to_string(kept),
                             Cut(whole, 54 + kept), 5, 3, depth));
    }
  }
  const Bytes masked = Picture(16, 5, 3, 3);
  for (std::size_t kept = 0; kept < 12; ++kept) {
    cases.push_back(Traced("masksCut" + std::to_string(kept), Cut(masked, 54 + kept), 5, 3, 16));
  }
  for (std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
    const Bytes whole = Picture(depth, 5, 3, depth == 16 ? 3 : 0);
    const std::size_t pixelStart = whole.size() - 3 * RowBytes(5, depth);
    for (std::size_t kept = 0; kept <= RowBytes(5, depth); ++kept) {
      cases.push_back(Traced("row" + std::to_string(depth) + "Cut" + std::to_string(kept),
                             Cut(whole, pixelStart + kept), 5, 3, depth));
    }
  }
  return cases;
}

std::vector<BadInput> AllRows() {
  std::vector<BadInput> cases;
  for (auto rows : {SuiteRows(), HeaderRows(), ImpossibleSizeRows(), CutRows()}) {
    cases.insert(cases.end(), rows.begin(), rows.end());
  }
  return cases;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
 protected:
  void SetUp() override { platform::SetMemoryCeiling(kTableMemory); }
  void TearDown() override { platform::SetMemoryCeiling(0); }
  TempFolder folder;
};

TEST_P(BadInputTest, TracesOrRejectsAsStated) {
  const BadInput& c = GetParam();
  const std::string input = c.suiteFile.empty() ? folder.Write("in.bmp", c.bytes) : c.suiteFile;
  const std::string output = folder.File("out.bmp");
  const Failure outcome = testing::TraceFile(input, output);
  EXPECT_EQ(platform::HeldBytes(), 0u);
  if (c.problem != Problem::kNone) {
    EXPECT_EQ(outcome.problem, c.problem);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_FALSE(FileExists(output));
    return;
  }
  ASSERT_TRUE(outcome.ok()) << "problem " << int(outcome.problem);
  BitmapImage edges;
  ASSERT_TRUE(edges.LoadFromFile(output.c_str()).ok());
  if (c.depth != 0) {
    EXPECT_EQ(edges.Width(), c.width);
    EXPECT_EQ(edges.Height(), c.height);
    EXPECT_EQ(edges.BitDepth(), c.depth);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<BadInput>& test) {
                           std::string name = test.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The table above names every file of the suite's b/ and q/ folders, so that
// a file added there cannot go untested.
TEST(BadInputTable, CoversEverySuiteFile) {
  std::set<std::string> listed;
  for (const BadInput& c : SuiteRows()) listed.insert(c.name);
  std::set<std::string> present;
  for (const char* part : {"b", "q"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite + "/" + part)) {
      if (entry.path().extension() == ".bmp") present.insert(std::string(part) + "/" + entry.path().filename().string());
    }
  }
  EXPECT_EQ(listed, present);
}

// Paths that are not ordinary files. Null, over-long, non-UTF-16, missing and
// folder paths, /dev/full as output and the input as its own output have their
// tests beside the trace; these are the devices and the reasons not shown there.
TEST(BadInputTable, DevicesAndUnwritableOutputs) {
  TempFolder folder;
  const std::string picture = folder.Write("in.bmp", Picture(8, 5, 3));
  struct PathCase {
    std::string input, output;
    Problem problem;
  };
  const PathCase cases[] = {
      {"/dev/null", folder.File("a.bmp"), Problem::kHeaderCutShort},
      {"/dev/zero", folder.File("b.bmp"), Problem::kNotBmp},
      {"/dev/full", folder.File("c.bmp"), Problem::kNotBmp},
      {picture, "/dev/null", Problem::kNone},
      {picture, "", Problem::kCannotWrite},
      {picture, folder.path(), Problem::kCannotWrite},
      {picture, "/dev/full", Problem::kCannotWrite},
  };
  for (const PathCase& c : cases) {
    const Failure outcome = testing::TraceFile(c.input, c.output);
    EXPECT_EQ(outcome.problem, c.problem) << c.input << " -> " << c.output;
    EXPECT_EQ(platform::HeldBytes(), 0u);
  }
  // Nothing but the input was left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace bmptrace
