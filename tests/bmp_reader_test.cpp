// The reader: which files it accepts, why it rejects the others, and where it
// finds the palette, the gap and the rows.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "bitmap/bitmap_image.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/color_matchers.h"
#include "support/temp_folder.h"

namespace bmptrace {
namespace {

using testing::AppendColor;
using testing::AppendZeros;
using testing::BmpFields;
using testing::Bytes;
using testing::HeaderBytes;
using testing::TempFolder;

constexpr ColorQuad kRed = Rgb(255, 0, 0);

// A 3 × 2 picture, 24 bits, with one red pixel at (2, 1); the state a failed
// load must either keep (not a BMP file) or replace (the reset).
void MakeMarkedPicture(BitmapImage& image) {
  ASSERT_TRUE(image.Resize(3, 2));
  image.PixelAt(2, 1) = kRed;
  image.SetPixelsPerMeter(11, 12);
}

bool IsResetPicture(const BitmapImage& image) {
  return image.BitDepth() == 1 && image.Width() == 1 && image.Height() == 1 &&
         SameColor(image.PixelAt(0, 0), kWhite) && SameColor(image.PaletteColor(0), Rgb(0, 0, 0)) &&
         SameColor(image.PaletteColor(1), kWhite);
}

Bytes HeaderWith(const std::function<void(BmpFields&)>& change) {
  BmpFields fields;
  change(fields);
  Bytes bytes = HeaderBytes(fields);
  AppendZeros(bytes, 64);  // some pixel bytes, so that nothing fails for want of them
  return bytes;
}

struct RejectionCase {
  const char* name;
  Bytes bytes;
  Problem problem;
  std::int64_t value;
  bool resets;            // false: the picture stays exactly as it was
  bool resolutionFromFile;  // the reset keeps the resolution read before the tests
};

// Keeps the parameter out of the test names.
void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.name; }


class RejectionTest : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(RejectionTest, FailsWithItsReason) {
  const RejectionCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Write("in.bmp", c.bytes);
  BitmapImage image;
  MakeMarkedPicture(image);
  const Failure failure = image.LoadFromFile(path.c_str());
  EXPECT_EQ(failure.problem, c.problem);
  EXPECT_EQ(failure.value, c.value);
  if (c.resets) {
    EXPECT_TRUE(IsResetPicture(image));
  } else {
    EXPECT_EQ(image.BitDepth(), 24);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.PixelAt(2, 1), kRed);
  }
  if (c.resolutionFromFile) {
    EXPECT_EQ(image.XPixelsPerMeter(), 2835);
    EXPECT_EQ(image.YPixelsPerMeter(), -7);
  } else {
    EXPECT_EQ(image.XPixelsPerMeter(), 11);
    EXPECT_EQ(image.YPixelsPerMeter(), 12);
  }
}

Bytes Rejected(const std::function<void(BmpFields&)>& change) {
  return HeaderWith([&](BmpFields& f) {
    f.biXPelsPerMeter = 2835;
    f.biYPelsPerMeter = -7;
    change(f);
  });
}

std::vector<RejectionCase> RejectionCases() {
  std::vector<RejectionCase> cases = {
      {"BA", Bytes{'B', 'A', 0, 0}, Problem::kNotBmp, 0, false, false},
      {"oneByteNotB", Bytes{'X'}, Problem::kNotBmp, 0, false, false},
      {"empty", Bytes{}, Problem::kHeaderCutShort, 0, true, false},
      // One byte replaces only the low byte of the signature, which starts out valid.
      {"oneByteB", Bytes{'B'}, Problem::kHeaderCutShort, 0, true, false},
      {"compression1", Rejected([](BmpFields& f) { f.biCompression = 1; }), Problem::kUnsupportedCompression,
       1, true, true},
      {"compression2", Rejected([](BmpFields& f) { f.biCompression = 2; }), Problem::kUnsupportedCompression,
       2, true, true},
      {"compression4", Rejected([](BmpFields& f) { f.biCompression = 4; }), Problem::kUnsupportedCompression,
       4, true, true},
      {"compressionHuge", Rejected([](BmpFields& f) { f.biCompression = 0xFFFFFFFF; }),
       Problem::kUnsupportedCompression, 0xFFFFFFFF, true, true},
      {"bitFieldsAt32", Rejected([](BmpFields& f) {
         f.biCompression = 3;
         f.biBitCount = 32;
       }),
       Problem::kBitFieldsNotSixteenBits, 32, true, true},
      {"bitFieldsAt24", Rejected([](BmpFields& f) { f.biCompression = 3; }), Problem::kBitFieldsNotSixteenBits,
       24, true, true},
      // The tests run in a fixed order: compression, bit fields, bit count, width, height.
      {"compressionBeforeBitCount", Rejected([](BmpFields& f) {
         f.biCompression = 1;
         f.biBitCount = 2;
       }),
       Problem::kUnsupportedCompression, 1, true, true},
      {"bitFieldsBeforeBitCount", Rejected([](BmpFields& f) {
         f.biCompression = 3;
         f.biBitCount = 2;
       }),
       Problem::kBitFieldsNotSixteenBits, 2, true, true},
      {"bitCountBeforeWidth", Rejected([](BmpFields& f) {
         f.biBitCount = 2;
         f.biWidth = 0;
       }),
       Problem::kUnsupportedBitCount, 2, true, true},
      {"widthBeforeHeight", Rejected([](BmpFields& f) {
         f.biWidth = -1;
         f.biHeight = -1;
       }),
       Problem::kInvalidWidth, -1, true, true},
      {"width0", Rejected([](BmpFields& f) { f.biWidth = 0; }), Problem::kInvalidWidth, 0, true, true},
      {"widthMin", Rejected([](BmpFields& f) { f.biWidth = INT32_MIN; }), Problem::kInvalidWidth, INT32_MIN,
       true, true},
      {"topDown", Rejected([](BmpFields& f) { f.biHeight = -2; }), Problem::kTopDown, -2, true, true},
      {"height0", Rejected([](BmpFields& f) { f.biHeight = 0; }), Problem::kInvalidHeight, 0, true, true},
  };
  for (int bits : {0, 2, 3, 5, 12, 15, 17, 31, 33, 48, 64, 30000, 65535}) {
    cases.push_back({"bitCount", Rejected([bits](BmpFields& f) { f.biBitCount = static_cast<std::uint16_t>(bits); }),
                     Problem::kUnsupportedBitCount, bits, true, true});
  }
  // A header cut at any byte from the third on.
  const Bytes whole = HeaderBytes(BmpFields{});
  for (std::size_t length = 2; length < 54; ++length) {
    cases.push_back({"cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)),
                     Problem::kHeaderCutShort, 0, true, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, RejectionTest, ::testing::ValuesIn(RejectionCases()),
                         [](const ::testing::TestParamInfo<RejectionCase>& test) {
                           return std::string(test.param.name) + "_" + std::to_string(test.index);
                         });

TEST(LoadFromFile, MissingFilesAndFoldersDoNotOpen) {
  TempFolder folder;
  for (const std::string& path : {folder.File("missing.bmp"), folder.path(), std::string()}) {
    BitmapImage image;
    MakeMarkedPicture(image);
    const Failure failure = image.LoadFromFile(path.c_str());
    EXPECT_EQ(failure.problem, Problem::kCannotOpen) << path;
    EXPECT_NE(failure.systemError, 0);
    EXPECT_TRUE(IsResetPicture(image));
    EXPECT_EQ(image.XPixelsPerMeter(), 11);  // the resolution is not touched
  }
}

TEST(LoadFromFile, RunningOutOfMemoryResets) {
  TempFolder folder;
  BmpFields fields;
  fields.biWidth = 4;
  fields.biHeight = 4;
  Bytes bytes = HeaderBytes(fields);
  AppendZeros(bytes, 48);
  const std::string path = folder.Write("in.bmp", bytes);
  for (long allowed : {0L, 1L}) {  // the pixel grid, then the row buffer
    BitmapImage image;
    MakeMarkedPicture(image);
    platform::FailAllocationsAfter(allowed);
    const Failure failure = image.LoadFromFile(path.c_str());
    platform::FailAllocationsAfter(-1);
    EXPECT_EQ(failure.problem, Problem::kOutOfMemory);
    EXPECT_TRUE(IsResetPicture(image));
  }
  // A size that no memory holds fails at once, even in a 54-byte file.
  fields.biWidth = 100000;
  fields.biHeight = 100000;
  const std::string huge = folder.Write("huge.bmp", HeaderBytes(fields));
  BitmapImage image;
  EXPECT_EQ(image.LoadFromFile(huge.c_str()).problem, Problem::kOutOfMemory);
  EXPECT_TRUE(IsResetPicture(image));
  EXPECT_EQ(platform::HeldBytes(), 0u);
}

class LoadTest : public ::testing::Test {
 protected:
  // Loads `bytes` into `image`; fails the test if the file is rejected.
  void Load(const Bytes& bytes) {
    const std::string path = folder.Write("in.bmp", bytes);
    const Failure failure = image.LoadFromFile(path.c_str());
    ASSERT_TRUE(failure.ok()) << int(failure.problem);
  }
  TempFolder folder;
  BitmapImage image;
};

// Distinct colours for pixel (x, y).
ColorQuad Marker(int x, int y) { return Rgb(static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(100 + y), 7); }

TEST_F(LoadTest, TwentyFourBitRowsAreStoredBottomUp) {
  BmpFields fields;
  fields.biWidth = 3;
  fields.biHeight = 2;
  fields.biXPelsPerMeter = 2835;
  fields.biYPelsPerMeter = 1000;
  Bytes bytes = HeaderBytes(fields);
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 3; ++x) {
      const ColorQuad c = Marker(x, y);
      bytes.insert(bytes.end(), {c.blue, c.green, c.red});
    }
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});  // padding is never looked at
  }
  MakeMarkedPicture(image);
  Load(bytes);
  EXPECT_EQ(image.BitDepth(), 24);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 2);
  EXPECT_EQ(image.XPixelsPerMeter(), 2835);
  EXPECT_EQ(image.YPixelsPerMeter(), 1000);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.PixelAt(x, y), Marker(x, y)) << x << "," << y;
  }
}

TEST_F(LoadTest, ThirtyTwoBitsKeepTheFourthByte) {
  BmpFields fields;
  fields.biWidth = 2;
  fields.biHeight = 1;
  fields.biBitCount = 32;
  Bytes bytes = HeaderBytes(fields);
  bytes.insert(bytes.end(), {1, 2, 3, 255, 4, 5, 6, 7});
  Load(bytes);
  EXPECT_EQ(image.PixelAt(0, 0), (ColorQuad{1, 2, 3, 255}));
  EXPECT_EQ(image.PixelAt(1, 0), (ColorQuad{4, 5, 6, 7}));
}

TEST_F(LoadTest, PixelDataCutShortLeavesTheUnreadRowsWhite) {
  BmpFields fields;
  fields.biWidth = 2;
  fields.biHeight = 5;
  Bytes bytes = HeaderBytes(fields);
  for (int y = 4; y >= 0; --y) {
    for (int x = 0; x < 2; ++x) {
      const ColorQuad c = Marker(x, y);
      bytes.insert(bytes.end(), {c.blue, c.green, c.red});
    }
    AppendZeros(bytes, 2);
  }
  bytes.resize(54 + 2 * 8 + 5);  // two whole stored rows, then part of the third
  Load(bytes);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(image.PixelAt(x, y), y >= 3 ? Marker(x, y) : kWhite) << x << "," << y;
    }
  }
}

// Rows are read in bands of several rows: a file cut at, just before and just
// after the end of a band, or inside its last row, decodes exactly its whole
// rows.
TEST_F(LoadTest, RowsOfSeveralBandsAndCutsAtTheirEdges) {
  BmpFields fields;
  fields.biWidth = static_cast<std::int32_t>(kBandBytes / 9 - 3);  // three rows a band, with padding
  const std::uint64_t rowSize = RowSize(fields.biWidth, 24);
  const std::uint64_t bandRows = kBandBytes / rowSize;
  ASSERT_EQ(bandRows, 3u);
  fields.biHeight = static_cast<std::int32_t>(2 * bandRows + 1);
  auto colour = [](std::int32_t x, std::int32_t y) {
    return Rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(y));
  };
  Bytes whole = HeaderBytes(fields);
  for (std::int32_t y = fields.biHeight - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < fields.biWidth; ++x) {
      const ColorQuad c = colour(x, y);
      whole.insert(whole.end(), {c.blue, c.green, c.red});
    }
    whole.insert(whole.end(), rowSize - 3 * static_cast<std::uint64_t>(fields.biWidth), 0x5A);  // never looked at
  }
  const std::uint64_t cuts[] = {bandRows * rowSize - 1, bandRows * rowSize, bandRows * rowSize + 1,
                                (bandRows + 1) * rowSize - 1, 2 * bandRows * rowSize,
                                whole.size() - 54 - 1, whole.size() - 54};
  for (const std::uint64_t kept : cuts) {
    Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(54 + kept));
    Load(bytes);
    const std::int32_t decoded = static_cast<std::int32_t>(kept / rowSize);
    for (std::int32_t y = 0; y < fields.biHeight; ++y) {
      const bool read = y >= fields.biHeight - decoded;
      std::int32_t wrong = 0;
      for (std::int32_t x = 0; x < fields.biWidth; ++x) {
        wrong += !SameColor(image.PixelAt(x, y), read ? colour(x, y) : kWhite);
      }
      EXPECT_EQ(wrong, 0) << "row " << y << " of a file cut after " << kept << " bytes of pixels";
    }
  }
}

TEST_F(LoadTest, TheGapBeforeThePixelsIsPassedOver) {
  const struct {
    std::int64_t offBits;
    std::size_t dataAt;  // where the reader takes the pixel data from
  } cases[] = {{60, 60}, {54, 54}, {53, 54}, {0, 54}, {-5, 54}, {INT32_MIN, 54}};
  for (const auto& c : cases) {
    BmpFields fields;
    fields.bfOffBits = static_cast<std::uint32_t>(c.offBits);
    Bytes bytes = HeaderBytes(fields);
    AppendZeros(bytes, c.dataAt - 54);
    bytes.insert(bytes.end(), {1, 2, 3, 0});
    Load(bytes);
    EXPECT_EQ(image.PixelAt(0, 0), (ColorQuad{1, 2, 3, 0})) << c.offBits;
  }
}

TEST_F(LoadTest, AGapPastTheEndLeavesEveryRowWhite) {
  for (std::uint32_t offBits : {1000u, 0x7FFFFFFFu}) {
    BmpFields fields;
    fields.biWidth = 2;
    fields.biHeight = 2;
    fields.bfOffBits = offBits;
    Bytes bytes = HeaderBytes(fields);
    AppendZeros(bytes, 16);
    Load(bytes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image.PixelAt(i % 2, i / 2), kWhite);
  }
}

TEST_F(LoadTest, ALongerInformationHeaderIsReadAsFortyBytes) {
  BmpFields fields;
  fields.biSize = 124;
  fields.bfOffBits = 138;
  Bytes bytes = HeaderBytes(fields);
  AppendZeros(bytes, 84);
  bytes.insert(bytes.end(), {1, 2, 3, 0});
  Load(bytes);
  EXPECT_EQ(image.PixelAt(0, 0), (ColorQuad{1, 2, 3, 0}));
}

// An 8-bit file whose palette holds entry i = (i, 2i, 3i) with alpha i.
Bytes EightBitFile(std::uint32_t biSize, std::uint32_t offBits, std::size_t entries) {
  BmpFields fields;
  fields.biBitCount = 8;
  fields.biSize = biSize;
  fields.bfOffBits = offBits;
  Bytes bytes = HeaderBytes(fields);
  if (biSize > 40) AppendZeros(bytes, biSize - 40);
  for (std::size_t i = 0; i < entries; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    AppendColor(bytes, ColorQuad{static_cast<std::uint8_t>(3 * v), static_cast<std::uint8_t>(2 * v), v, v});
  }
  return bytes;
}

ColorQuad EntryColor(int i) {
  const auto v = static_cast<std::uint8_t>(i);
  return ColorQuad{static_cast<std::uint8_t>(3 * v), static_cast<std::uint8_t>(2 * v), v, v};
}

TEST_F(LoadTest, PaletteEntriesComeFromTheSpaceBeforeThePixels) {
  const struct {
    std::uint32_t biSize;
    std::uint32_t offBits;
    int fromFile;  // entries taken from the file; the rest are white
  } cases[] = {
      {40, 1078, 256},  // the whole palette
      {40, 118, 16},    // 16 entries, the rest white
      {40, 57, 0},      // less than one entry
      {40, 53, 0},      // below 54: no entry at all
      {40, 0xFFFFFFFF, 0},
      {40, 2000, 256},  // never more than 256
      // 108- and 124-byte headers that end before the pixel data: the palette follows them.
      {108, 14 + 108 + 1024, 256},
      {124, 14 + 124 + 64, 16},
      {124, 14 + 124, 0},
  };
  for (const auto& c : cases) {
    Bytes bytes = EightBitFile(c.biSize, c.offBits, 256);
    AppendZeros(bytes, 8);
    Load(bytes);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(image.PaletteColor(i), i < c.fromFile ? EntryColor(i) : kWhite)
          << "entry " << i << ", biSize " << c.biSize << ", bfOffBits " << c.offBits;
    }
  }
}

TEST_F(LoadTest, ALongHeaderThatRunsIntoThePixelsIsReadAsFortyBytes) {
  // 14 + 124 > 118: the palette is read from offset 54, as in a 40-byte file.
  BmpFields fields;
  fields.biBitCount = 8;
  fields.biSize = 124;
  fields.bfOffBits = 118;
  Bytes bytes = HeaderBytes(fields);
  for (int i = 0; i < 16; ++i) AppendColor(bytes, EntryColor(i));
  AppendZeros(bytes, 8);
  Load(bytes);
  EXPECT_EQ(image.PaletteColor(0), EntryColor(0));
  EXPECT_EQ(image.PaletteColor(15), EntryColor(15));
  EXPECT_EQ(image.PaletteColor(16), kWhite);
}

TEST_F(LoadTest, PaletteCutByTheEndOfTheFileKeepsStandardEntries) {
  // Ten entries and two bytes of the eleventh, in a file that claims all 256.
  Bytes bytes = EightBitFile(40, 1078, 10);
  bytes.insert(bytes.end(), {0x11, 0x22});
  Load(bytes);
  BitmapImage standard;
  standard.ChangeBitDepth(8);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(image.PaletteColor(i), EntryColor(i)) << i;
  const ColorQuad partly = standard.PaletteColor(10);
  EXPECT_EQ(image.PaletteColor(10), (ColorQuad{0x11, 0x22, partly.red, partly.alpha}));
  for (int i = 11; i < 256; ++i) EXPECT_EQ(image.PaletteColor(i), standard.PaletteColor(i)) << i;
}

TEST_F(LoadTest, AnyFortyByteHeaderFieldsAreIgnored) {
  BmpFields fields;
  fields.bfSize = 1;
  fields.bfReserved1 = 0xFFFF;
  fields.biSize = 0;
  fields.biPlanes = 7;
  fields.biSizeImage = 0xFFFFFFFF;
  fields.biClrUsed = 305402420;
  Bytes bytes = HeaderBytes(fields);
  bytes.insert(bytes.end(), {1, 2, 3, 0});
  Load(bytes);
  EXPECT_EQ(image.PixelAt(0, 0), (ColorQuad{1, 2, 3, 0}));
}

}  // namespace
}  // namespace bmptrace
