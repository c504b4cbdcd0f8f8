/*
 * Checks the in-memory bitmap: its size, bit depth, palette and pixels, then the BMP coding built
 * on it. The early tests call BitmapImage directly and look as much at what a refused call leaves
 * unchanged as at what a successful one changes. The later ones decode the same bytes twice, once
 * into a grid of colours and once through sink callbacks that fill a GreyBlock, and take the
 * colour result as the reference. The grey rows from the first of those tests are then encoded and
 * compared byte for byte with the same greys drawn into an image and saved.
 */
#include "bitmap/bitmap_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/color_matchers.h"

namespace bmptrace {
namespace {

// The marker colour differs from the white of new and resized pixels and from the standard entries
// it overwrites, so a lost or wrongly kept write shows.
constexpr ColorQuad kRed = Rgb(255, 0, 0);

// At 24 bits the palette length is still reported as 2^24, though no entries are stored: reads
// give white and writes are refused. A length above zero therefore does not mean that an entry can
// be set.
TEST(BitmapImage, NewImageIsA24BitPixelWithoutPalette) {
  BitmapImage image;
  EXPECT_EQ(image.BitDepth(), 24);
  EXPECT_EQ(image.Width(), 1);
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.XPixelsPerMeter(), 0);
  EXPECT_EQ(image.YPixelsPerMeter(), 0);
  EXPECT_EQ(image.PaletteLength(), 16777216);
  EXPECT_EQ(image.PaletteColor(0), kWhite);
  EXPECT_FALSE(image.SetPaletteColor(0, kRed));
}

TEST(BitmapImage, PixelAtClampsEachCoordinate) {
  BitmapImage image;
  ASSERT_TRUE(image.Resize(4, 3));
  // Each pixel's colour holds its own coordinates, so a write that lands in a wrong cell can be
  // told from the others.
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 3; ++y) image.PixelAt(x, y) = Rgb(x, y, 7);
  }
  // Comparing addresses rather than colours shows that PixelAt returns a reference to the clamped
  // cell itself, not a copy. Each coordinate is clamped alone: in this 4 by 3 grid (-1, 100)
  // becomes (0, 2). Writing through an outside coordinate therefore changes an edge pixel.
  EXPECT_EQ(&image.PixelAt(-5, -5), &image.PixelAt(0, 0));
  EXPECT_EQ(&image.PixelAt(4, 3), &image.PixelAt(3, 2));
  EXPECT_EQ(&image.PixelAt(-1, 100), &image.PixelAt(0, 2));
  EXPECT_EQ(&image.PixelAt(INT32_MAX, INT32_MIN), &image.PixelAt(3, 0));
  image.PixelAt(-1, 100) = kRed;
  EXPECT_EQ(image.PixelAt(0, 2), kRed);
  EXPECT_EQ(image.PixelAt(3, 1), Rgb(3, 1, 7));
}

// The length is 2 to the power of the depth up to 24 bits. At 32 bits it stays at the 24-bit
// value, since 2^32 would not fit a 32-bit int.
TEST(BitmapImage, PaletteLengthByDepth) {
  const struct {
    int depth;
    int length;
  } cases[] = {{1, 2}, {4, 16}, {8, 256}, {16, 65536}, {24, 16777216}, {32, 16777216}};
  for (const auto& c : cases) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(c.depth));
    EXPECT_EQ(image.PaletteLength(), c.length) << c.depth;
  }
}

TEST(BitmapImage, ChangeBitDepthRejectsOtherDepthsAndChangesNothing) {
  for (int depth : {0, 2, 3, 12, 15, 33, 64, -1, -8}) {
    BitmapImage image;
    // A depth other than the initial 24 is set first, so a refused call that fell back to the
    // defaults would be noticed. The pixel is coloured after Resize because Resize turns the whole
    // picture white.
    ASSERT_TRUE(image.ChangeBitDepth(4));
    ASSERT_TRUE(image.SetPaletteColor(3, kRed));
    ASSERT_TRUE(image.Resize(2, 2));
    image.PixelAt(1, 1) = kRed;
    EXPECT_FALSE(image.ChangeBitDepth(depth)) << depth;
    EXPECT_EQ(image.BitDepth(), 4);
    EXPECT_EQ(image.PaletteColor(3), kRed);
    EXPECT_EQ(image.PixelAt(1, 1), kRed);
  }
}

TEST(BitmapImage, ChangeBitDepthReplacesThePaletteAndKeepsPixels) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(8));
  ASSERT_TRUE(image.SetPaletteColor(7, kRed));
  image.PixelAt(0, 0) = kRed;
  // The same depth again: the standard palette comes back.
  ASSERT_TRUE(image.ChangeBitDepth(8));
  // Light grey is entry 7 of the standard 8-bit palette, so the red stored there has been
  // overwritten although the depth did not change. Callers must set their own entries after
  // choosing the depth.
  EXPECT_EQ(image.PaletteColor(7), Rgb(192, 192, 192));
  // A depth without palette releases it.
  ASSERT_TRUE(image.ChangeBitDepth(24));
  for (int i : {0, 1, 7, 255}) EXPECT_EQ(image.PaletteColor(i), kWhite);
  EXPECT_FALSE(image.SetPaletteColor(0, kRed));
  // Pixels keep their colours: they are not reduced to the palette.
  ASSERT_TRUE(image.ChangeBitDepth(1));
  EXPECT_EQ(image.PixelAt(0, 0), kRed);
}

TEST(BitmapImage, PaletteAccessAtFourBits) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(4));
  // Light grey sits at entry 8 in the 4-bit palette but at entry 7 in the 8-bit one, so this also
  // tells the two apart. Valid entries run from 0 to 15; 16 is the first one past the end.
  EXPECT_EQ(image.PaletteColor(8), Rgb(192, 192, 192));
  EXPECT_EQ(image.PaletteColor(16), kWhite);
  EXPECT_EQ(image.PaletteColor(-1), kWhite);
  EXPECT_FALSE(image.SetPaletteColor(16, kRed));
  EXPECT_FALSE(image.SetPaletteColor(-1, kRed));
  const ColorQuad withAlpha{1, 2, 3, 200};
  EXPECT_TRUE(image.SetPaletteColor(15, withAlpha));
  EXPECT_EQ(image.PaletteColor(15), withAlpha);
}

TEST(BitmapImage, ResizeMakesEveryPixelWhite) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(8));
  ASSERT_TRUE(image.SetPaletteColor(0, kRed));
  ASSERT_TRUE(image.Resize(3, 2));
  image.PixelAt(2, 1) = kRed;
  ASSERT_TRUE(image.Resize(3, 2));  // the same size still clears the picture
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 2);
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) EXPECT_EQ(image.PixelAt(x, y), kWhite);
  }
  // Resize replaces only the pixels; the depth and the changed palette entry must survive it.
  EXPECT_EQ(image.BitDepth(), 8);
  EXPECT_EQ(image.PaletteColor(0), kRed);
}

// A width or height of zero or less is refused before the old grid is touched, so size and pixels
// are still usable after a false result.
TEST(BitmapImage, ResizeRejectsEmptySizesAndKeepsThePicture) {
  BitmapImage image;
  ASSERT_TRUE(image.Resize(2, 3));
  image.PixelAt(1, 2) = kRed;
  EXPECT_FALSE(image.Resize(0, 5));
  EXPECT_FALSE(image.Resize(5, -1));
  EXPECT_FALSE(image.Resize(INT32_MIN, 1));
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Height(), 3);
  EXPECT_EQ(image.PixelAt(1, 2), kRed);
}

TEST(BitmapImage, ResizeBeyondMemoryFailsAndKeepsThePicture) {
  BitmapImage image;
  ASSERT_TRUE(image.Resize(2, 3));
  image.PixelAt(1, 2) = kRed;
  // About 4.6 × 10^18 pixels are more than a machine can provide, so this fails without any
  // simulated shortage.
  EXPECT_FALSE(image.Resize(INT32_MAX, INT32_MAX));
  // From here memory requests fail until the call with -1 lifts the limit. The checks in between
  // are EXPECTs, which carry on after a failure, so the limit is lifted in any case and cannot
  // leak into later tests.
  platform::FailAllocationsAfter(0);
  EXPECT_FALSE(image.Resize(4, 4));
  EXPECT_TRUE(image.Resize(1, 1));  // a single pixel needs no request
  platform::FailAllocationsAfter(-1);
  EXPECT_TRUE(image.Resize(2, 3));
  // The successful Resize to one pixel discarded the old grid, so the same size as at the start
  // now comes back white, not red.
  EXPECT_EQ(image.PixelAt(1, 2), kWhite);
}

// Rebuilding needs a depth that has a palette, and it discards entries the caller has set: the red
// entry 1 turns white again.
TEST(BitmapImage, BuildStandardPaletteOnlyAtIndexedDepths) {
  for (int depth : {16, 24, 32}) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(depth));
    EXPECT_FALSE(image.BuildStandardPalette()) << depth;
  }
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(1));
  ASSERT_TRUE(image.SetPaletteColor(1, kRed));
  EXPECT_TRUE(image.BuildStandardPalette());
  EXPECT_EQ(image.PaletteColor(1), kWhite);
}

TEST(StandardPalettes, OneAndFourBits) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(1));
  EXPECT_EQ(image.PaletteColor(0), Rgb(0, 0, 0));
  EXPECT_EQ(image.PaletteColor(1), Rgb(255, 255, 255));

  ASSERT_TRUE(image.ChangeBitDepth(4));
  // From entry 1 to 7 the lowest bit of the index adds red, the next green and the next blue, each
  // at 128: entry 3 is red plus green. Entry 8 is the lighter grey, and entries 9 to 15 repeat the
  // scheme at 255 with the index less 8.
  const ColorQuad sixteen[16] = {
      Rgb(0, 0, 0),       Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),
      Rgb(0, 0, 128),     Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(128, 128, 128),
      Rgb(192, 192, 192), Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(255, 255, 0),
      Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255),
  };
  for (int i = 0; i < 16; ++i) EXPECT_EQ(image.PaletteColor(i), sixteen[i]) << i;
}

// Entries 10 to 245 follow a bit pattern: the low three bits times 32 give red, the next three
// times 32 green, the top two times 64 blue. Entry 245 is 11 110 101 in binary, so red is 5 × 32 =
// 160, green 6 × 32 = 192 and blue 3 × 64 = 192. The samples on both sides of 9/10 and 245/246 pin
// down where fixed colours replace the pattern.
TEST(StandardPalettes, EightBits) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(8));
  const struct {
    int entry;
    ColorQuad color;
  } cases[] = {
      {0, Rgb(0, 0, 0)},         {6, Rgb(0, 128, 128)},     {7, Rgb(192, 192, 192)},
      {8, Rgb(192, 220, 192)},   {9, Rgb(166, 202, 240)},   {10, Rgb(64, 32, 0)},
      {11, Rgb(96, 32, 0)},      {63, Rgb(224, 224, 0)},    {64, Rgb(0, 0, 64)},
      {164, Rgb(128, 128, 128)}, {245, Rgb(160, 192, 192)}, {246, Rgb(255, 251, 240)},
      {247, Rgb(160, 160, 164)}, {248, Rgb(128, 128, 128)}, {249, Rgb(255, 0, 0)},
      {254, Rgb(0, 255, 255)},   {255, Rgb(255, 255, 255)},
  };
  for (const auto& c : cases) EXPECT_EQ(image.PaletteColor(c.entry), c.color) << c.entry;
  for (int i = 0; i < 256; ++i) EXPECT_EQ(image.PaletteColor(i).alpha, 0) << i;
}

// Nearness is the sum of the squared differences in red, green and blue. At 4 bits (200, 200, 200)
// is 3 × 8² = 192 from entry 8 and 3 × 55² = 9075 from white, so 8 wins. An alpha in the colour
// sought does not change the choice.
TEST(NearestPaletteIndex, TiesGoToTheLowestEntryAndExactMatchesStop) {
  const struct {
    int depth;
    ColorQuad color;
    int index;
  } cases[] = {
      {1, Rgb(128, 128, 128), 1},  // 48387 against 49152 to black
      {1, Rgb(127, 127, 127), 0},
      {4, Rgb(64, 0, 0), 0},       // entries 0 and 1 both at 4096
      {8, Rgb(64, 0, 0), 10},      // at 1024; entry 2 of the base pattern is replaced
      {8, Rgb(128, 128, 128), 164},  // 164 and 248 both match; the first wins
      {1, ColorQuad{0, 0, 0, 255}, 0},
      {4, ColorQuad{0, 0, 0, 255}, 0},
      {8, ColorQuad{0, 0, 0, 255}, 0},
      {8, ColorQuad{255, 255, 255, 9}, 255},
      {4, Rgb(200, 200, 200), 8},
      {8, Rgb(255, 251, 240), 246},
  };
  for (const auto& c : cases) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(c.depth));
    EXPECT_EQ(image.NearestPaletteIndex(c.color), c.index) << "depth " << c.depth;
  }
}

// The search must read the current entries, not the standard ones. (9, 9, 9) is 3 from entries 9
// and 12 and 243 from black, so the lower of the equal pair wins; (4, 4, 4) is 48 from black and
// 108 from the others, which gives the first black entry.
TEST(NearestPaletteIndex, UsesThePaletteAsItIs) {
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(4));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(image.SetPaletteColor(i, Rgb(0, 0, 0)));
  ASSERT_TRUE(image.SetPaletteColor(9, Rgb(10, 10, 10)));
  ASSERT_TRUE(image.SetPaletteColor(12, Rgb(10, 10, 10)));
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(9, 9, 9)), 9);
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(4, 4, 4)), 0);
}

// With every entry read as white all distances are equal, so the tie rule gives 0 even for black.
TEST(NearestPaletteIndex, WithoutPaletteEveryEntryIsWhite) {
  BitmapImage image;
  EXPECT_EQ(image.NearestPaletteIndex(Rgb(0, 0, 0)), 0);
  EXPECT_EQ(image.NearestPaletteIndex(kWhite), 0);
}

// An exponent of zero or less gives 1 instead of a fraction, and a negative base keeps its sign at
// odd exponents. Products keep their low 32 bits, so 2^32 leaves 0.
TEST(IntegerPower, WholePowersInThirtyTwoBits) {
  EXPECT_EQ(IntegerPower(2, 0), 1);
  EXPECT_EQ(IntegerPower(2, -3), 1);
  EXPECT_EQ(IntegerPower(7, 0), 1);
  EXPECT_EQ(IntegerPower(2, 1), 2);
  EXPECT_EQ(IntegerPower(2, 4), 16);
  EXPECT_EQ(IntegerPower(2, 8), 256);
  EXPECT_EQ(IntegerPower(2, 16), 65536);
  EXPECT_EQ(IntegerPower(2, 24), 16777216);
  EXPECT_EQ(IntegerPower(3, 5), 243);
  EXPECT_EQ(IntegerPower(-2, 3), -8);
  EXPECT_EQ(IntegerPower(2, 31), INT32_MIN);  // wraps like 32-bit hardware
  EXPECT_EQ(IntegerPower(2, 32), 0);
}

// A sink of greys (the decoder's, row_sink.h) and grey rows encoded
// (EncodedPicture::greys) read and write as a grid of colours does: every depth,
// widths around the pieces a row is decoded in, a whole file and one cut
// short inside a row, whose last rows take the grey of white (16 bits: of
// the last value). Any function of a colour serves as the grey; the writer
// stores grey v as the colour (v, v, v).
void TestGrey(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  for (std::uint64_t i = 0; i < count; ++i) {
    // Unequal weights make swapped channels visible, and alpha counts too. The sum keeps its low 8
    // bits: white with alpha 0 gives 15 × 255 = 3825, which is stored as 241.
    cells[i] = static_cast<std::uint8_t>(3 * pixels[i].red + 5 * pixels[i].green + 7 * pixels[i].blue + pixels[i].alpha);
  }
}

// Target of the sink callbacks. Rows start stride bytes apart, and takes counts the calls to
// start, so each decoding needs a fresh block for that count to mean anything.
struct GreyBlock {
  std::vector<std::uint8_t> cells;
  std::uint64_t stride = 0;
  std::int32_t takes = 0;
};

// The block gets its memory here because the size is known only once the decoder has read the
// header. The owner pointer must be the GreyBlock placed in the sink, as the cast is unchecked.
bool StartGreyBlock(void* owner, std::int32_t width, std::int32_t height) {
  GreyBlock& block = *static_cast<GreyBlock*>(owner);
  block.stride = static_cast<std::uint64_t>(width) + 5;  // rows laid apart, their padding kept
  // The fill value marks bytes that no row should reach. A width of 7 gives a stride of 12, so
  // five marked bytes follow each row.
  block.cells.assign(block.stride * static_cast<std::uint64_t>(height), 0xA5);
  ++block.takes;
  return true;
}

// The pointer leads into the vector, so the cells must not be reallocated while the decoder is
// writing rows.
void* GreyBlockRow(void* owner, std::int32_t y) {
  GreyBlock& block = *static_cast<GreyBlock*>(owner);
  return block.cells.data() + block.stride * static_cast<std::uint64_t>(y);
}

// Decodes the first `size` bytes of `file` into a grid of colours and,
// through a sink of greys, into `block`, and checks every grey row against
// the greys of the colour rows, and that the padding after each row is left
// alone.
void ExpectGreysOfColours(const std::uint8_t* file, std::uint64_t size, GreyBlock& block, DecodedBmp& greys,
                          const std::string& what) {
  BitmapImage colours;
  ASSERT_TRUE(colours.LoadFromMemory(file, size).ok()) << what;
  BmpDecoding how;
  // The callbacks receive this pointer as their first argument, and the block must outlive the
  // decoding.
  how.sink.owner = &block;
  how.sink.start = StartGreyBlock;
  how.sink.row = GreyBlockRow;
  how.sink.grey = TestGrey;
  ASSERT_TRUE(DecodeBmpMemory(file, size, how, greys).ok()) << what;
  // Both sizes must agree before the loop, which walks the block by raw pointer using the size of
  // the colour picture.
  ASSERT_EQ(greys.height, colours.Height()) << what;
  ASSERT_EQ(greys.width, colours.Width()) << what;
  const std::int32_t width = colours.Width();
  for (std::int32_t y = 0; y < colours.Height(); ++y) {
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(width));
    TestGrey(colours.Row(y), static_cast<std::uint64_t>(width), expected.data());
    const std::uint8_t* row = block.cells.data() + block.stride * static_cast<std::uint64_t>(y);
    ASSERT_EQ(std::vector<std::uint8_t>(row, row + width), expected) << what << ", row " << y;
    // This is the first of the five marked bytes after the row; a decoder that writes one cell too
    // many changes it.
    ASSERT_EQ(row[width], 0xA5) << "the padding after a row is left alone";
  }
}

TEST(BitmapImage, GreyRowsReadAndWriteAsColours) {
  // A fixed seed gives the same pictures on every run, so a failure can be repeated.
  std::mt19937 random(3);
  const std::int32_t height = 5;
  for (const std::int32_t width : {1, 7, 255, 256, 257, 600}) {
    BitmapImage picture;
    ASSERT_TRUE(picture.Resize(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        picture.Row(y)[x] = Rgb(static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                static_cast<std::uint8_t>(random()));
      }
    }
    for (const int depth : {1, 4, 8, 16, 24, 32}) {
      // Changing the depth keeps the full colours of the grid, so every depth starts from the same
      // picture and none inherits the reduction made for another.
      picture.ChangeBitDepth(depth);
      // Room for the largest case: 64 bytes cover the 54 of the headers, 1024 a palette of 256
      // entries, and the spare pixel in each row its padding to a multiple of 4.
      std::vector<std::uint8_t> file(64 + 1024 + 4 * static_cast<std::size_t>(width + 1) * height);
      std::uint64_t size = 0;
      ASSERT_TRUE(picture.SaveToMemory(file.data(), file.size(), size).ok());
      for (const std::uint64_t cut : {size, size - 3 * static_cast<std::uint64_t>(width) / 2 - 1}) {
        GreyBlock block;
        DecodedBmp greys;
        ExpectGreysOfColours(file.data(), cut, block, greys,
                             std::to_string(width) + " wide, " + std::to_string(depth) + " bits, cut " +
                                 std::to_string(cut));
        // An ASSERT inside the helper ends only the helper. Without this return the loop would go
        // on to read a block that may be missing or of another size.
        if (HasFatalFailure()) return;
        ASSERT_EQ(block.takes, 1);
        ASSERT_EQ(greys.width, width);
        ASSERT_EQ(greys.height, height);
        EXPECT_EQ(greys.bitDepth, depth);

        // The greys written, against the same greys drawn as colours.
        BitmapImage drawn;
        drawn.ChangeBitDepth(depth);
        ASSERT_TRUE(drawn.Resize(width, height));
        for (std::int32_t y = 0; y < height; ++y) {
          for (std::int32_t x = 0; x < width; ++x) {
            // Cells are found through the stride, not the width: at width 7, x = 2 in row 3 is
            // cell 12 × 3 + 2 = 38.
            const std::uint8_t v = block.cells[block.stride * static_cast<std::uint64_t>(y) + static_cast<std::uint64_t>(x)];
            drawn.Row(y)[x].red = v;
            drawn.Row(y)[x].green = v;
            drawn.Row(y)[x].blue = v;
          }
        }
        EncodedPicture held;
        held.bitDepth = depth;
        held.width = width;
        held.height = height;
        // The encoder is given a pointer and the stride, so it must step over the marked padding,
        // and block must stay alive until encoding is done.
        held.greys = GreyRows{block.cells.data(), block.stride};
        // Both buffers start as zeros and are compared over their full length, so a stray non-zero
        // byte beyond the end of one file is found as well.
        std::vector<std::uint8_t> expected(file.size());
        std::vector<std::uint8_t> written(file.size());
        std::uint64_t expectedSize = 0;
        std::uint64_t writtenSize = 0;
        ASSERT_TRUE(drawn.SaveToMemory(expected.data(), expected.size(), expectedSize).ok());
        ASSERT_TRUE(EncodeBmpToMemory(held, written.data(), written.size(), writtenSize, RowRunner{}).ok());
        EXPECT_EQ(writtenSize, expectedSize);
        EXPECT_EQ(written, expected) << width << " wide, " << depth << " bits";
      }
    }
  }
}

// A 16-bit picture of many pixels has each value's grey looked up in a table
// of all 65536 values: it holds every value once (and more at random), under
// the default masks and others, whole and cut inside a row, at an odd byte
// (a lone last byte replaces the low byte of the last value) and before its
// first value.
TEST(BitmapImage, GreyRowsOfEverySixteenBitValue) {
  const std::int32_t width = 257;  // rows of 514 bytes and 2 of padding
  const std::int32_t height = 256;
  std::vector<std::uint16_t> values(static_cast<std::size_t>(width) * height);
  // 257 × 256 makes 65792 cells: the cast runs through 0 to 65535 once and then repeats 0 to 255.
  // Shuffling keeps neighbouring pixels from holding neighbouring values.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i);
  std::mt19937 random(5);
  std::shuffle(values.begin(), values.end(), random);
  // Besides no masks and the 5-6-5 layout, the cases take narrow masks of two, three and one bits,
  // and masks that overlap, the last of them with its two bits at opposite ends of the value.
  const struct {
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
  } cases[] = {{0, {}}, {3, {0xF800, 0x07E0, 0x001F}}, {3, {0x0030, 0x000E, 0x0001}}, {3, {0xFFFF, 0x0FF0, 0x8001}}};
  for (const auto& masked : cases) {
    testing::BmpFields fields;
    fields.biBitCount = 16;
    fields.biCompression = masked.compression;
    fields.biWidth = width;
    fields.biHeight = height;
    // Each mask takes 4 bytes between the headers and the pixels, so the rows start at 54 without
    // masks and at 66 with three.
    fields.bfOffBits = 54 + 4 * static_cast<std::uint32_t>(masked.masks.size());
    testing::Bytes file = testing::HeaderBytes(fields);
    for (const std::uint32_t m : masked.masks) testing::Append32(file, m);
    const std::size_t pixelsAt = file.size();
    for (std::int32_t row = 0; row < height; ++row) {
      for (std::int32_t x = 0; x < width; ++x) testing::Append16(file, values[static_cast<std::size_t>(row) * width + x]);
      // Rows must fill a multiple of 4 bytes: 514 becomes 516, the row length that the middle cut
      // below counts in.
      testing::AppendZeros(file, 2);
    }
    // The middle cut keeps 100 whole rows and 77 bytes of the next: 38 complete values and one
    // lone byte.
    for (const std::size_t cut : {file.size(), pixelsAt + 100 * 516 + 77, pixelsAt}) {
      GreyBlock block;
      DecodedBmp greys;
      ExpectGreysOfColours(file.data(), cut, block, greys,
                           "masks " + std::to_string(masked.masks.size()) + ", cut " + std::to_string(cut));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace bmptrace
