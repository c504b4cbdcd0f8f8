// The in-memory picture: a bit depth, a size, a grid of full colours, a palette
// at the indexed depths and a resolution, read through the BMP decoder
// (bmp_decoder.h, into the grid as a row sink) and written through the
// encoder (bmp_encoder.h). The trace decodes into greys with no such picture.
//
// Pixels are always held as full ColorQuad colours. The depth only decides how
// the picture is stored in a file and whether a palette exists: indexed pixels
// become colours through the palette when a file is read, and colours become
// palette indices (the nearest entry) when a file is written.
#pragma once

#include <cstdint>

#include "bitmap/bmp_decoder.h"
#include "bitmap/bmp_encoder.h"
#include "bitmap/color_quad.h"
#include "bitmap/palette_search.h"
#include "bitmap/row_band.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/byte_sinks.h"
#include "platform/output_file.h"

namespace bmptrace {

// base multiplied together exponent times in 32-bit integers; 1 when exponent <= 0.
std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent);

class BitmapImage {
 public:
  // A 24-bit picture of 1 × 1 pixels without palette, resolution 0.
  BitmapImage();
  ~BitmapImage();
  BitmapImage(const BitmapImage&) = delete;
  BitmapImage& operator=(const BitmapImage&) = delete;

  std::int32_t BitDepth() const { return bitDepth; }
  std::int32_t Width() const { return width; }
  std::int32_t Height() const { return height; }
  std::int32_t XPixelsPerMeter() const { return xPixelsPerMeter; }
  std::int32_t YPixelsPerMeter() const { return yPixelsPerMeter; }
  void SetPixelsPerMeter(std::int32_t x, std::int32_t y) {
    xPixelsPerMeter = x;
    yPixelsPerMeter = y;
  }

  // The pixel at (x, y), each coordinate clamped into the picture. Row 0 is the
  // top row. The reference stays valid until the next Resize.
  ColorQuad& PixelAt(std::int32_t x, std::int32_t y);
  const ColorQuad& PixelAt(std::int32_t x, std::int32_t y) const;
  // The Width() pixels of row y (0 <= y < Height()), left to right, without
  // clamping; the rows lie Pitch() pixels apart in one block. Valid until the
  // next Resize.
  ColorQuad* Row(std::int32_t y) { return pixels + static_cast<std::uint64_t>(y) * pitch; }
  const ColorQuad* Row(std::int32_t y) const { return pixels + static_cast<std::uint64_t>(y) * pitch; }
  // Pixels from the start of one row of the grid to the start of the next.
  std::uint64_t Pitch() const { return pitch; }
  // 2^bitDepth, except 2^24 at 32 bits: a count of possible colours, which is
  // the number of palette entries only at 1, 4 and 8 bits.
  std::int32_t PaletteLength() const;
  // Entry `index` of the palette, or white when there is no such entry.
  ColorQuad PaletteColor(std::int32_t index) const;
  // Stores all four bytes of `color` in entry `index`; false, changing nothing,
  // when there is no such entry.
  bool SetPaletteColor(std::int32_t index, ColorQuad color);

  // Sets the depth (1, 4, 8, 16, 24 or 32) and replaces the palette: the
  // standard palette at 1, 4 and 8 bits, none otherwise. Pixels are untouched.
  bool ChangeBitDepth(std::int32_t depth);
  // Replaces the grid by newWidth × newHeight white pixels (alpha 0). False,
  // changing nothing, for a size below 1 or when memory runs out.
  bool Resize(std::int32_t newWidth, std::int32_t newHeight);
  // Writes the standard palette of the current depth; false at 16, 24 and 32 bits.
  bool BuildStandardPalette();
  // Index of the palette entry nearest to `color` (squared distance over blue,
  // green and red); the lowest index among equals, the first exact match.
  std::uint8_t NearestPaletteIndex(const ColorQuad& color) const { return nearest.Nearest(color); }

  // Reads a BMP file (bmp_decoder.h) into the grid: from `path`, or from the
  // `size` bytes at `bytes`. Succeeds when the file was accepted, also when
  // its pixel data ends early (rows not read stay white); otherwise says
  // why, and the picture is the 1 × 1 one of 1 bit (a file that is not a
  // BMP file leaves it as it was). `checkSize`, when given, may refuse the
  // picture from its header alone.
  Failure LoadFromFile(const char* path, SizeCheck checkSize = {});
  Failure LoadFromMemory(const void* bytes, std::uint64_t size, SizeCheck checkSize = {});
  // Writes the picture as a BMP file of its depth (bmp_encoder.h): to `path`, which appears
  // complete or not at all (an existing file stays as it was when the picture
  // cannot be written; platform::OpenOutput says how); or into the `capacity`
  // bytes at `bytes`, setting `written` to the file's size.
  Failure SaveToFile(const char* path, const platform::OutputOptions& options = {});
  Failure SaveToMemory(void* bytes, std::uint64_t capacity, std::uint64_t& written);
  // Writes the picture into `sink`, which is opened once the encoder's
  // buffers are taken (none is opened when they cannot be had) and finished
  // after the last byte.
  Failure SaveTo(const platform::ByteSink& sink);

 private:
  // Resize without the white: the pixels hold anything until they are set.
  // The decoder sets every pixel, decoding rows or whitening those it cannot.
  bool ResizeUnfilled(std::int32_t newWidth, std::int32_t newHeight);
  void WhitenRows(std::int32_t fromY, std::int32_t toY);  // of the grid
  // The picture as the encoder stores it.
  EncodedPicture Encoded();
  // The grid as the decoder's row sink (rows taken in turn), and what a
  // decoding leaves: a rejected file resets the picture, as does a path that
  // does not open (resetUnopened); a block of memory that cannot be opened
  // leaves it.
  BmpDecoding GridDecoding(SizeCheck checkSize);
  Failure TakeDecoded(const Failure& decoded, const DecodedBmp& picture, bool resetUnopened);
  bool HasPaletteEntry(std::int32_t index) const;
  // Called whenever the palette may have changed.
  void ForgetNearestColors() { nearest.Reset(palette, palette == nullptr ? 0 : PaletteLength()); }
  void ReleaseGrid();
  void Reset();

  std::int32_t bitDepth;
  std::int32_t width;
  std::int32_t height;
  std::uint64_t pitch;  // pixels between rows of the grid
  // The grid in one block, row after row: pixel (x, y) is element x of row y,
  // so a stored row is decoded and encoded in one sequential pass. A 1 × 1
  // picture uses onePixel, so making the picture 1 × 1 never allocates.
  ColorQuad* pixels;
  // Points at paletteStorage at 1, 4 and 8 bits, null otherwise.
  ColorQuad* palette;
  std::int32_t xPixelsPerMeter;
  std::int32_t yPixelsPerMeter;
  ColorQuad onePixel;
  ColorQuad paletteStorage[256];

  // The nearest-colour search over the palette, for the indexed encoders.
  mutable PaletteSearch nearest;
};

}  // namespace bmptrace
