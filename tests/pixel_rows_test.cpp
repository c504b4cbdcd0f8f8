// Indexed, 16-bit and 24-bit pixels: the packing of rows, the 16-bit values,
// the 24-bit rows, grey rows stored at every depth and the white of a new
// picture in every processor form,
// the written headers of every depth and what a cut file leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "bitmap/grey_rows.h"
#include "bitmap/row_codecs.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "support/bmp_bytes.h"
#include "support/color_matchers.h"
#include "support/cpu_forms.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace {

using testing::AppendColor;
using testing::BmpFields;
using testing::Bytes;
using testing::Read16;
using testing::Read32;
using testing::TempFolder;

// The row codecs over row 0 of `image`, with its palette.
bool Decode(RowDecoder decode, BitmapImage& image, const std::uint8_t* bytes, std::uint64_t size) {
  ColorQuad palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = image.PaletteColor(i);
  return decode(bytes, size, image.Row(0), static_cast<std::uint64_t>(image.Width()), palette);
}
bool Encode(RowEncoder encode, const BitmapImage& image, std::uint8_t* bytes, std::uint64_t size) {
  ColorQuad palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = image.PaletteColor(i);
  PaletteSearch search;
  search.Reset(image.BitDepth() <= 8 ? palette : nullptr, image.PaletteLength());
  return encode(image.Row(0), static_cast<std::uint64_t>(image.Width()), search, bytes, size);
}

// The standard 4-bit palette's colours by index, for readable expectations.
ColorQuad Standard(int depth, int index) {
  BitmapImage image;
  image.ChangeBitDepth(depth);
  return image.PaletteColor(index);
}

TEST(IndexedRows, FourBitsWidthThree) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(4));
  ASSERT_TRUE(image.Resize(3, 1));
  EXPECT_EQ(RowDataBytes(3, 4), 2u);
  EXPECT_EQ(RowSize(3, 4), 4u);
  const std::uint8_t row[4] = {0x9C, 0x3F, 0xEE, 0xEE};  // the low nibble of byte 1 is not a pixel
  ASSERT_TRUE(Decode(DecodeRow4, image, row, 4));
  EXPECT_EQ(image.PixelAt(0, 0), Standard(4, 9));
  EXPECT_EQ(image.PixelAt(1, 0), Standard(4, 12));
  EXPECT_EQ(image.PixelAt(2, 0), Standard(4, 3));
  std::uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_TRUE(Encode(EncodeRow4, image, out, 4));
  EXPECT_EQ(out[0], 0x9C);
  EXPECT_EQ(out[1], 0x30);  // written as 0
  EXPECT_EQ(out[2], 0xAA);  // beyond the data bytes: untouched
}

TEST(IndexedRows, OneBitWidthTen) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(1));
  ASSERT_TRUE(image.Resize(10, 1));
  const std::uint8_t row[4] = {0xA5, 0x7F, 0, 0};  // pixels 8 and 9 are bits 7 and 6 of byte 1
  ASSERT_TRUE(Decode(DecodeRow1, image, row, 4));
  const int bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(image.PixelAt(x, 0), bits[x] ? kWhite : Rgb(0, 0, 0)) << x;
  std::uint8_t out[4] = {0, 0, 0x55, 0x55};
  ASSERT_TRUE(Encode(EncodeRow1, image, out, 4));
  EXPECT_EQ(out[0], 0xA5);
  EXPECT_EQ(out[1], 0x40);  // bits 5 to 0 are 0
  EXPECT_EQ(out[2], 0x55);
}

TEST(IndexedRows, EightBitsUseThePaletteAsRead) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(8));
  ASSERT_TRUE(image.Resize(2, 1));
  ASSERT_TRUE(image.SetPaletteColor(200, ColorQuad{1, 2, 3, 77}));  // a reserved byte, carried into alpha
  const std::uint8_t row[4] = {200, 10, 0, 0};
  ASSERT_TRUE(Decode(DecodeRow8, image, row, 4));
  EXPECT_EQ(image.PixelAt(0, 0), (ColorQuad{1, 2, 3, 77}));
  EXPECT_EQ(image.PixelAt(1, 0), Rgb(64, 32, 0));
}

TEST(IndexedRows, BuffersTooShortForTheRowAreRefused) {
  for (int depth : {1, 4, 8}) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(depth));
    ASSERT_TRUE(image.Resize(17, 1));
    const std::uint64_t needed = RowDataBytes(17, depth);
    std::uint8_t row[32] = {};
    EXPECT_FALSE((depth == 1   ? Decode(DecodeRow1, image, row, needed - 1)
                  : depth == 4 ? Decode(DecodeRow4, image, row, needed - 1)
                               : Decode(DecodeRow8, image, row, needed - 1)));
    EXPECT_EQ(image.PixelAt(0, 0), kWhite);  // nothing changed
    EXPECT_FALSE((depth == 1   ? Encode(EncodeRow1, image, row, needed - 1)
                  : depth == 4 ? Encode(EncodeRow4, image, row, needed - 1)
                               : Encode(EncodeRow8, image, row, needed - 1)));
    EXPECT_TRUE((depth == 1   ? Encode(EncodeRow1, image, row, needed)
                 : depth == 4 ? Encode(EncodeRow4, image, row, needed)
                              : Encode(EncodeRow8, image, row, needed)));
  }
}

// The routines of the bitmap layer that have processor-specific forms.
class PixelForms : public testing::InEachCpuForm {};
BMPTRACE_IN_EACH_CPU_FORM(PixelForms);

// Rows of every width up to past a few runs of the four-pixel shuffles: each
// pixel's three stored bytes and alpha 0, and back, reading and writing the
// row's 3 × width bytes and no more.
TEST_P(PixelForms, TwentyFourBitRowsMoveEveryPixel) {
  std::mt19937 random(24);
  for (std::uint64_t width = 1; width <= 40; ++width) {
    std::vector<std::uint8_t> stored(3 * width);  // exactly the row: a read past it is one past the block
    for (std::uint8_t& byte : stored) byte = static_cast<std::uint8_t>(random());
    std::vector<ColorQuad> pixels(width, ColorQuad{1, 2, 3, 4});
    ASSERT_TRUE(DecodeRow24(stored.data(), stored.size(), pixels.data(), width, nullptr));
    for (std::uint64_t x = 0; x < width; ++x) {
      ASSERT_EQ(pixels[x], (ColorQuad{stored[3 * x], stored[3 * x + 1], stored[3 * x + 2], 0})) << width << ", " << x;
    }
    for (ColorQuad& pixel : pixels) pixel.alpha = static_cast<std::uint8_t>(random());  // never written
    std::vector<std::uint8_t> written(3 * width + 4, 0xA5);
    PaletteSearch search;
    ASSERT_TRUE(EncodeRow24(pixels.data(), width, search, written.data(), 3 * width));
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 3 * width), stored) << width;
    EXPECT_EQ(std::vector<std::uint8_t>(written.end() - 4, written.end()), std::vector<std::uint8_t>(4, 0xA5)) << width;
  }
}

// Grey rows of every width up to past two runs of the widest shuffles, and
// one of many runs and a part, stored at every depth as each grey v is
// stored alone: (v, v, v) at 24 bits and alpha 0 at 32, its value at 16, its
// index at 8, 4 and 1 bits; by the packer for bands and by the one for a
// file in memory, whose stores go by lines of 32 bytes, and so at every
// place within a line (width % 32 bytes into the block). Each row ends with
// its block, so that a write past it shows under the address sanitizer.
TEST_P(PixelForms, GreyRowsPackAsEachGreyAlone) {
  std::mt19937 random(16);
  GreyCodes codes;
  std::vector<std::uint64_t> widths;
  for (std::uint64_t width = 1; width <= 70; ++width) widths.push_back(width);
  widths.push_back(4097);
  for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
    // Indices of the depth's palette.
    for (int v = 0; v < 256; ++v) codes.index[v] = static_cast<std::uint8_t>(random() % (1u << std::min(depth, 8)));
    for (const std::uint64_t width : widths) {
      std::vector<std::uint8_t> cells(width);
      for (std::uint8_t& cell : cells) cell = static_cast<std::uint8_t>(random());
      std::vector<std::uint8_t> expected((width * static_cast<std::uint64_t>(depth) + 7) / 8, 0);
      for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint8_t v = cells[x];
        if (depth >= 24) {
          const std::uint64_t first = static_cast<std::uint64_t>(depth) / 8 * x;
          for (std::uint64_t i = 0; i < 3; ++i) expected[first + i] = v;  // at 32 bits alpha stays 0
        } else if (depth == 16) {
          // 5-6-5: the top 5 bits of red and blue, the top 6 of green.
          const unsigned value = (v >> 3u) << 11 | (v >> 2u) << 5 | v >> 3u;
          expected[2 * x] = static_cast<std::uint8_t>(value);
          expected[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        } else {
          const std::uint64_t bit = x * static_cast<std::uint64_t>(depth);  // from the highest of the first byte
          expected[bit / 8] |= static_cast<std::uint8_t>(codes.index[v] << (8 - depth - bit % 8));
        }
      }
      for (const auto pack : {PackGreyRow, StreamGreyRow}) {
        const std::uint64_t offset = width % 32;
        std::vector<std::uint8_t> block(offset + expected.size(), 0xA5);
        pack(cells.data(), width, depth, codes, block.data() + offset);
        const std::vector<std::uint8_t> packed(block.begin() + static_cast<std::ptrdiff_t>(offset), block.end());
        ASSERT_EQ(packed, expected) << width << " wide, " << depth << " bits" << (pack == StreamGreyRow ? ", streamed" : "");
      }
    }
  }
}

// A new picture is white, alpha 0; from 16 MB on the x86 forms fill it with
// streaming stores.
TEST_P(PixelForms, NewPicturesAreWhite) {
  for (const std::int32_t height : {3, 2049}) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(24));
    ASSERT_TRUE(image.Resize(2048, height));
    std::uint64_t other = 0;
    for (std::int32_t y = 0; y < height; ++y) {
      const ColorQuad* row = image.Row(y);
      for (std::int32_t x = 0; x < 2048; ++x) other += !(row[x] == kWhite);
    }
    EXPECT_EQ(other, 0u) << height << " rows";
  }
}

// A 16-bit file of one row of the given values.
Bytes SixteenBitFile(std::uint32_t compression, std::initializer_list<std::uint16_t> masks,
                     std::initializer_list<std::uint16_t> values) {
  BmpFields fields;
  fields.biBitCount = 16;
  fields.biCompression = compression;
  fields.biWidth = static_cast<std::int32_t>(values.size());
  fields.bfOffBits = 54 + 4 * static_cast<std::uint32_t>(masks.size());
  Bytes bytes = testing::HeaderBytes(fields);
  for (std::uint16_t m : masks) testing::Append32(bytes, m);
  for (std::uint16_t v : values) testing::Append16(bytes, v);
  if (values.size() % 2 == 1) testing::AppendZeros(bytes, 2);
  return bytes;
}

TEST(SixteenBits, ValuesReadThroughTheMasks) {
  const struct {
    const char* name;
    Bytes file;
    ColorQuad expected;
  } cases[] = {
      {"555 white", SixteenBitFile(0, {}, {0x7FFF}), Rgb(248, 248, 248)},
      {"565 white", SixteenBitFile(3, {0xF800, 0x07E0, 0x001F}, {0xFFFF}), Rgb(248, 248, 248)},
      {"565 lowest green bit", SixteenBitFile(3, {0xF800, 0x07E0, 0x001F}, {0x0020}), Rgb(0, 0, 0)},
      {"565 CB26", SixteenBitFile(3, {0xF800, 0x07E0, 0x001F}, {0xCB26}), Rgb(200, 96, 48)},
      {"555 as bit fields", SixteenBitFile(3, {0x7C00, 0x03E0, 0x001F}, {0x7FFF}), Rgb(248, 248, 248)},
      // A mask above 31 is shifted down to 31 or less, one bit at a time.
      {"8-8-0", SixteenBitFile(3, {0xFF00, 0x00FF, 0x0000}, {0xFFFF}), Rgb(248, 248, 0)},
      {"small masks", SixteenBitFile(3, {0x0030, 0x000E, 0x0001}, {0x003F}), Rgb(192, 112, 8)},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const std::string path = folder.Write("in.bmp", c.file);
    BitmapImage image;
    testing::LoadOrFail(image, path);
    EXPECT_EQ(image.BitDepth(), 16);
    EXPECT_EQ(image.PixelAt(0, 0), c.expected) << c.name;
  }
}

TEST(SixteenBits, WrittenAsFiveSixFive) {
  const struct {
    ColorQuad color;
    std::uint16_t value;
  } cases[] = {{Rgb(200, 100, 50), 0xCB26}, {Rgb(255, 255, 255), 0xFFFF}, {Rgb(128, 128, 128), 0x8410},
               {Rgb(7, 3, 7), 0x0000}, {ColorQuad{0, 0, 0, 255}, 0x0000}};
  for (const auto& c : cases) {
    TempFolder folder;
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(16));
    image.PixelAt(0, 0) = c.color;
    const std::string path = folder.File("out.bmp");
    ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
    const Bytes file = testing::ReadBytes(path);
    EXPECT_EQ(Read16(file, 66), c.value);
  }
  // Reading it back clears the three low bits of every channel, green included.
  TempFolder folder;
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(16));
  image.PixelAt(0, 0) = Rgb(200, 100, 50);
  const std::string path = folder.File("out.bmp");
  ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
  BitmapImage back;
  testing::LoadOrFail(back, path);
  EXPECT_EQ(back.PixelAt(0, 0), Rgb(200, 96, 48));
}

TEST(SixteenBits, RowPadding) {
  for (int width = 1; width <= 4; ++width) {
    TempFolder folder;
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(16));
    ASSERT_TRUE(image.Resize(width, 2));
    const std::string path = folder.File("out.bmp");
    ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
    const Bytes file = testing::ReadBytes(path);
    const std::size_t row = width % 2 == 1 ? 2 * width + 2 : 2 * width;  // 2+2, 4, 6+2, 8
    ASSERT_EQ(file.size(), 66 + 2 * row) << width;
    EXPECT_EQ(Read32(file, 34), 2 * row);
    if (width % 2 == 1) {
      EXPECT_EQ(Read16(file, 66 + row - 2), 0u);
      EXPECT_EQ(Read16(file, 66 + 2 * row - 2), 0u);
    }
  }
}

// A 16-bit file that ends early: the value read last colours every pixel after it.
TEST(SixteenBits, ACutFileRepeatsTheLastValue) {
  const struct {
    std::size_t keep;  // bytes of pixel data kept
    ColorQuad rest;    // the colour of every pixel from the cut on
  } cases[] = {
      {0, Rgb(0, 0, 0)},        // no pixel data: the value starts at 0
      {2, Rgb(248, 0, 0)},      // after the first pixel
      {3, Rgb(248, 24, 0)},     // a lone byte 0xE0 replaces the low byte only: 0xF8E0
  };
  for (const auto& c : cases) {
    // Bottom row stored first: pixels 0xF800 (red), 0x07FF, then more.
    BmpFields fields;
    fields.biBitCount = 16;
    fields.biCompression = 3;
    fields.biWidth = 2;
    fields.biHeight = 2;
    fields.bfOffBits = 66;
    Bytes bytes = testing::HeaderBytes(fields);
    for (std::uint16_t m : {0xF800, 0x07E0, 0x001F}) testing::Append32(bytes, m);
    bytes.insert(bytes.end(), {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x00});
    bytes.resize(66 + c.keep);
    TempFolder folder;
    const std::string path = folder.Write("in.bmp", bytes);
    BitmapImage image;
    testing::LoadOrFail(image, path);
    if (c.keep >= 2) {
      EXPECT_EQ(image.PixelAt(0, 1), Rgb(248, 0, 0));
    }
    EXPECT_EQ(image.PixelAt(1, 1), c.rest) << c.keep;
    EXPECT_EQ(image.PixelAt(0, 0), c.rest) << c.keep;
    EXPECT_EQ(image.PixelAt(1, 0), c.rest) << c.keep;
  }
}

// 16-bit pixel data is read and written in chunks of kStackBandBytes that
// need not hold whole rows. A picture of several chunks, odd width (two bytes
// of padding a row), 5-5-5 without masks.
constexpr std::int32_t kWide16 = 201;
constexpr std::int32_t kTall16 = static_cast<std::int32_t>(3 * kStackBandBytes / 404);

std::uint16_t Value16(std::uint64_t index) { return static_cast<std::uint16_t>(index * 40503u + 7u); }

ColorQuad Color555(std::uint16_t value) {
  return Rgb(static_cast<std::uint8_t>(8 * (value >> 10 & 31)), static_cast<std::uint8_t>(8 * (value >> 5 & 31)),
             static_cast<std::uint8_t>(8 * (value & 31)));
}

// Cut after `kept` bytes of pixel data, anywhere: before, on and after a
// chunk's edge, with a lone byte left, inside the padding. Every pixel is
// checked against the reading of one value at a time.
TEST(SixteenBits, CutsAroundTheEdgesOfChunks) {
  BmpFields fields;
  fields.biBitCount = 16;
  fields.biWidth = kWide16;
  fields.biHeight = kTall16;
  const std::uint64_t rowSize = RowSize(kWide16, 16);
  Bytes whole = testing::HeaderBytes(fields);
  for (std::uint64_t i = 0, row = 0; row < static_cast<std::uint64_t>(kTall16); ++row) {
    for (std::int32_t x = 0; x < kWide16; ++x) testing::Append16(whole, Value16(i++));
    testing::Append16(whole, 0xABCD);  // padding is never looked at
  }
  const std::uint64_t edge = kStackBandBytes;
  const std::uint64_t cuts[] = {edge - 1, edge, edge + 1, 2 * edge - 2, 2 * edge + 1, 5 * rowSize - 1,
                                5 * rowSize - 2, whole.size() - 54 - 1, whole.size() - 54};
  TempFolder folder;
  for (const std::uint64_t kept : cuts) {
    const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(54 + kept));
    const std::string path = folder.Write("in.bmp", bytes);
    BitmapImage image;
    testing::LoadOrFail(image, path);
    std::uint16_t value = 0;
    std::uint64_t at = 0;  // offset in the pixel data
    std::int32_t wrong = 0;
    for (std::int32_t y = kTall16 - 1; y >= 0; --y) {
      for (std::int32_t x = 0; x < kWide16; ++x, at += 2) {
        if (at + 2 <= kept) {
          value = static_cast<std::uint16_t>(bytes[54 + at] | bytes[54 + at + 1] << 8);
        } else if (at < kept) {
          value = static_cast<std::uint16_t>((value & 0xFF00) | bytes[54 + at]);  // a lone last byte
        }
        wrong += !SameColor(image.PixelAt(x, y), Color555(value));
      }
      at += 2;
    }
    EXPECT_EQ(wrong, 0) << "cut after " << kept << " bytes of pixels";
  }
}

TEST(SixteenBits, PicturesOfSeveralChunksKeepEveryByte) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(16));
  ASSERT_TRUE(image.Resize(kWide16, kTall16));
  for (std::int32_t y = 0; y < kTall16; ++y) {
    for (std::int32_t x = 0; x < kWide16; ++x) image.PixelAt(x, y) = Rgb(static_cast<std::uint8_t>(x), 77, static_cast<std::uint8_t>(y));
  }
  TempFolder folder;
  const std::string path = folder.File("out.bmp");
  ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
  const Bytes file = testing::ReadBytes(path);
  const std::uint64_t rowSize = RowSize(kWide16, 16);
  ASSERT_EQ(file.size(), 66 + rowSize * kTall16);
  std::int32_t wrong = 0;
  for (std::int32_t y = 0; y < kTall16; ++y) {
    const std::size_t row = 66 + rowSize * static_cast<std::uint64_t>(kTall16 - 1 - y);
    for (std::int32_t x = 0; x < kWide16; ++x) {
      const ColorQuad& pixel = image.PixelAt(x, y);
      const unsigned value = 2048u * (pixel.red >> 3) + 32u * (pixel.green >> 2) + (pixel.blue >> 3);
      wrong += Read16(file, row + 2 * static_cast<std::size_t>(x)) != value;
    }
    wrong += Read16(file, row + rowSize - 2) != 0;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SixteenBits, MasksCutShortKeepTheirDefaults) {
  BmpFields fields;
  fields.biBitCount = 16;
  fields.biCompression = 3;
  Bytes bytes = testing::HeaderBytes(fields);
  bytes.insert(bytes.end(), {0x00, 0xF8, 0, 0, 0x11});  // red mask, and one byte of green
  TempFolder folder;
  const std::string path = folder.Write("in.bmp", bytes);
  BitmapImage image;
  testing::LoadOrFail(image, path);
  // No pixel data: the value is 0, black whatever the masks.
  EXPECT_EQ(image.PixelAt(0, 0), Rgb(0, 0, 0));
  platform::File* file = platform::OpenFile(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  platform::SkipBytes(file, 54);
  const ChannelMasks masks = ReadMasks16(file, true);
  platform::CloseFile(file);
  EXPECT_EQ(masks.red, 0xF800);
  EXPECT_EQ(masks.redShift, 11);
  EXPECT_EQ(masks.green, 0x0311);  // the default 0x03E0 with its low byte replaced
  EXPECT_EQ(masks.greenShift, 5);
  EXPECT_EQ(masks.blue, 0x001F);
  EXPECT_EQ(masks.blueShift, 0);
}

TEST(SaveToFile, HeadersOfEveryDepth) {
  const struct {
    int depth;
    std::uint32_t offBits, compression, rowSize;
  } cases[] = {{1, 62, 0, 4}, {4, 118, 0, 4}, {8, 1078, 0, 4}, {16, 66, 3, 8}, {24, 54, 0, 12}, {32, 54, 0, 12}};
  for (const auto& c : cases) {
    TempFolder folder;
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(c.depth));
    ASSERT_TRUE(image.Resize(3, 2));
    const std::string path = folder.File("out.bmp");
    ASSERT_TRUE(image.SaveToFile(path.c_str()).ok()) << c.depth;
    const Bytes file = testing::ReadBytes(path);
    ASSERT_EQ(file.size(), c.offBits + 2 * c.rowSize) << c.depth;
    EXPECT_EQ(Read16(file, 0), 0x4D42u);
    EXPECT_EQ(Read32(file, 2), file.size());
    EXPECT_EQ(Read16(file, 6), 0u);
    EXPECT_EQ(Read16(file, 8), 0u);
    EXPECT_EQ(Read32(file, 10), c.offBits);
    EXPECT_EQ(Read32(file, 14), 40u);
    EXPECT_EQ(Read32(file, 18), 3u);
    EXPECT_EQ(Read32(file, 22), 2u);
    EXPECT_EQ(Read16(file, 26), 1u);
    EXPECT_EQ(Read16(file, 28), static_cast<std::uint32_t>(c.depth));
    EXPECT_EQ(Read32(file, 30), c.compression);
    EXPECT_EQ(Read32(file, 34), 2 * c.rowSize);
    EXPECT_EQ(Read32(file, 46), 0u);
    EXPECT_EQ(Read32(file, 50), 0u);
    if (c.depth <= 8) {
      for (int i = 0; i < (1 << c.depth); ++i) {
        const ColorQuad e = Standard(c.depth, i);
        EXPECT_EQ(Bytes(file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i), (Bytes{e.blue, e.green, e.red, 0}));
      }
    }
    if (c.depth == 16) {
      EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), (Bytes{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}));
    }
  }
}

TEST(SaveToFile, IndexedPixelsBecomeTheNearestStandardColour) {
  TempFolder folder;
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(8));
  ASSERT_TRUE(image.Resize(4, 1));
  ASSERT_TRUE(image.SetPaletteColor(0, Rgb(1, 2, 3)));  // a palette of its own...
  ASSERT_TRUE(image.ChangeBitDepth(8));                  // ...replaced by the standard one
  image.PixelAt(0, 0) = Rgb(128, 128, 128);
  image.PixelAt(1, 0) = Rgb(64, 0, 0);
  image.PixelAt(2, 0) = Rgb(255, 255, 255);
  image.PixelAt(3, 0) = Rgb(0, 0, 0);
  const std::string path = folder.File("out.bmp");
  ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
  const Bytes file = testing::ReadBytes(path);
  EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{164, 10, 255, 0}));
}

// Every depth written and read again: direct colours come back as they were,
// 16-bit colours with their low bits cleared, indexed colours as the nearest
// entry of the standard palette.
TEST(SaveToFile, EveryDepthRoundTrips) {
  for (int depth : {1, 4, 8, 16, 24, 32}) {
    for (int width : {1, 2, 3, 5, 9, 33}) {
      BitmapImage image;
      ASSERT_TRUE(image.ChangeBitDepth(depth));
      ASSERT_TRUE(image.Resize(width, 3));
      for (int x = 0; x < width; ++x) {
        for (int y = 0; y < 3; ++y) {
          image.PixelAt(x, y) = Rgb(static_cast<std::uint8_t>(37 * x + 90 * y), static_cast<std::uint8_t>(11 * x),
                                    static_cast<std::uint8_t>(250 - 40 * y));
        }
      }
      TempFolder folder;
      const std::string path = folder.File("out.bmp");
      ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
      BitmapImage back;
      testing::LoadOrFail(back, path);
      ASSERT_EQ(back.BitDepth(), depth);
      ASSERT_EQ(back.Width(), width);
      for (int x = 0; x < width; ++x) {
        for (int y = 0; y < 3; ++y) {
          const ColorQuad p = image.PixelAt(x, y);
          ColorQuad expected = p;
          if (depth <= 8) expected = image.PaletteColor(image.NearestPaletteIndex(p));
          if (depth == 16) expected = Rgb(p.red & 0xF8, p.green & 0xF8, p.blue & 0xF8);
          ASSERT_EQ(back.PixelAt(x, y), expected) << "depth " << depth << " width " << width << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(NearestPaletteIndex, RemembersAnswersOnlyUntilThePaletteChanges) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(8));
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(64, 0, 0)), 10);
  ASSERT_TRUE(image.SetPaletteColor(3, Rgb(64, 0, 0)));
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(64, 0, 0)), 3);
  ASSERT_TRUE(image.ChangeBitDepth(8));
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(64, 0, 0)), 10);
  ASSERT_TRUE(image.ChangeBitDepth(4));
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(64, 0, 0)), 0);
  // A loaded palette replaces what was remembered as well.
  TempFolder folder;
  BmpFields fields;
  fields.biBitCount = 4;
  fields.bfOffBits = 54 + 8;
  Bytes bytes = testing::HeaderBytes(fields);
  AppendColor(bytes, Rgb(0, 0, 0));
  AppendColor(bytes, Rgb(64, 0, 0));
  testing::AppendZeros(bytes, 4);
  const std::string path = folder.Write("in.bmp", bytes);
  testing::LoadOrFail(image, path);
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(64, 0, 0)), 1);
}

// The remembered answers against a fresh search, over every grey and a spread
// of colours, in each standard palette.
TEST(NearestPaletteIndex, RememberedAnswersEqualTheSearch) {
  for (int depth : {1, 4, 8}) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(depth));
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < 4096 * 4; ++c) {
        const ColorQuad color = c < 256 ? Rgb(c, c, c)
                                        : Rgb(static_cast<std::uint8_t>(c * 7), static_cast<std::uint8_t>(c * 13),
                                              static_cast<std::uint8_t>(c * 29));
        int best = 999999;
        int index = 0;
        for (int i = 0; i < (1 << depth); ++i) {
          const ColorQuad e = image.PaletteColor(i);
          const int d = (e.red - color.red) * (e.red - color.red) + (e.green - color.green) * (e.green - color.green) +
                        (e.blue - color.blue) * (e.blue - color.blue);
          if (d < best) {
            best = d;
            index = i;
          }
        }
        ASSERT_EQ(image.NearestPaletteIndex(color), index) << depth;
      }
    }
  }
}

}  // namespace
}  // namespace bmptrace
