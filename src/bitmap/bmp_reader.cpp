// LoadFromFile: the BMP decoder. Every header field is read and checked
// before it is used (bmp_header_reader.h), all sizes are formed in 64 bits,
// and each rejection records one reason; the rows are read by row_reads.h.
#include <algorithm>
#include <cerrno>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_header_reader.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "bitmap/row_reads.h"
#include "bitmap/safe_read.h"
#include "platform/memory.h"

namespace bmptrace {

Failure BitmapImage::LoadFromFile(const char* path, SizeCheck checkSize) {
  platform::File* file = platform::OpenFile(path, "rb");
  if (file == nullptr) {
    const int error = platform::LastSystemError();
    ChangeBitDepth(1);
    Resize(1, 1);
    if (error == ENOMEM) return FailLoad(Problem::kOutOfMemory, 0, 0);
    return FailLoad(Problem::kCannotOpen, 0, error);
  }
  return Read(file, checkSize);
}

Failure BitmapImage::LoadFromMemory(const void* bytes, std::uint64_t size, SizeCheck checkSize) {
  platform::File* file = platform::OpenMemoryForReading(bytes, size);
  if (file == nullptr) return FailLoad(Problem::kOutOfMemory, 0, 0);
  return Read(file, checkSize);
}

// Reads the open `file` and closes it: the header and its layout, the
// admission of the picture, the palette or the masks, then the rows.
Failure BitmapImage::Read(platform::File* file, SizeCheck checkSize) {
  auto reject = [&](Problem problem, std::int64_t value) {
    const int readError = platform::ReadError(file);
    Reset();
    platform::CloseFile(file);
    // A read that failed is not the end of the file: the picture is not what
    // the file holds, whatever the bytes that did arrive would say.
    if (readError != 0) return FailLoad(Problem::kCannotRead, 0, readError);
    return FailLoad(problem, value, 0);
  };
  auto accept = [&] {
    if (platform::ReadError(file) != 0) return reject(Problem::kCannotRead, 0);
    platform::CloseFile(file);
    return Failure{};
  };

  BmpHeader header;
  const HeaderRead read = ReadBmpHeader(file, header);
  if (platform::ReadError(file) != 0) return reject(Problem::kCannotRead, 0);
  if (read == HeaderRead::kNotBmp) {
    platform::CloseFile(file);  // not a BMP file: the picture stays as it was
    return FailLoad(Problem::kNotBmp, 0, 0);
  }
  if (read == HeaderRead::kCutShort) return reject(Problem::kHeaderCutShort, 0);

  // The resolution is taken before the tests, and stays when one fails.
  xPixelsPerMeter = AsSigned(header.info.biXPelsPerMeter);
  yPixelsPerMeter = AsSigned(header.info.biYPelsPerMeter);
  std::int64_t refused = 0;
  const Problem problem = CheckBmpHeader(header, refused);
  if (problem != Problem::kNone) return reject(problem, refused);
  const BmpLayout layout = LayOutBmp(header);
  ChangeBitDepth(layout.format->bitDepth);
  if (checkSize.admit != nullptr) {
    const Problem refusal = checkSize.admit(checkSize.context, layout.width, layout.height, bitDepth);
    if (refusal != Problem::kNone) return reject(refusal, 0);
  }
  // Every pixel is set below: decoded (all four bytes), or white where the
  // file ends early.
  const bool sized = greyReading.take != nullptr ? TakeGreyRows(layout.width, layout.height)
                                                 : ResizeUnfilled(layout.width, layout.height);
  if (!sized) return reject(Problem::kOutOfMemory, 0);

  if (layout.format->paletteEntries > 0) {
    platform::SkipBytes(file, layout.headerTail);
    for (std::int64_t i = 0; i < layout.paletteEntries; ++i) {
      // Straight into the entry: bytes that a cut-off read brings replace only
      // the first bytes of the standard colour.
      (void)SafeRead(&palette[i], sizeof(ColorQuad), 1, file);
    }
    ForgetNearestColors();
    for (std::int32_t i = static_cast<std::int32_t>(layout.paletteEntries); i < PaletteLength(); ++i) {
      SetPaletteColor(i, kWhite);
    }
    // Grey rows take each index's grey from the palette's.
    if (grey) greyReading.grey(palette, static_cast<std::uint64_t>(PaletteLength()), paletteGreys);
  }

  if (layout.format->masked) {
    const ChannelMasks masks = ReadMasks16(file, layout.masksPresent);
    platform::SkipBytes(file, layout.gap);
    if (!grey) {
      ReadRows16(file, masks, pixels, width, height, pitch);  // sets every pixel
      return accept();
    }
    return ReadGreyPixels16(file, masks) ? accept() : reject(Problem::kOutOfMemory, 0);
  }

  platform::SkipBytes(file, layout.gap);
  const std::uint64_t rowSize = RowSize(width, bitDepth);
  // Rows are stored bottom-up, and read in bands of whole rows; the rows
  // above the last one decoded stay white.
  std::int32_t undecoded = height;
  // A file too short for one whole row decodes no row; it needs no buffer.
  // The band holds no more rows than the file has left.
  const std::uint64_t bytesLeft = platform::BytesLeft(file);
  std::uint64_t start = 0;
  // On several threads each reads and decodes pieces of rows of its own
  // straight from their place in the file, in a buffer on its stack, or for
  // longer rows one of its own; rows from the first one not read whole stay
  // white, as when they are read in turn.
  const bool placed = bytesLeft >= rowSize && (rowRunner.run != nullptr || platform::HeldInMemory(file)) &&
                      platform::ReadsAnywhere(file, start);
  const std::uint64_t placedRows = std::min<std::uint64_t>(bytesLeft / rowSize, static_cast<std::uint64_t>(height));
  std::uint64_t placedDone = 0;
  if (placed && ReadPlacedRows(file, start, rowSize, placedRows, layout.format, this, rowRunner, placedDone)) {
    undecoded -= static_cast<std::int32_t>(placedDone);
  } else if (bytesLeft >= rowSize &&
             !ReadRowBands(file, rowSize, bytesLeft, layout.format, this, rowRunner, undecoded)) {
    return reject(Problem::kOutOfMemory, 0);
  }
  WhitenRows(0, undecoded);
  return accept();
}

// 16-bit pixels into grey rows. A picture of many pixels looks each value's
// grey up, from a table of the greys of all 65536 values, and reads its
// values in larger chunks; a small one takes every row through one row of
// colours. False when memory runs out.
bool BitmapImage::ReadGreyPixels16(platform::File* file, const ChannelMasks& masks) {
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >= kValueTableLeast) {
    auto* greys = static_cast<std::uint8_t*>(platform::Allocate(kValues16 + kValueChunkBytes));
    if (greys != nullptr) {
      GreysOfValues16(masks, greyReading.grey, greys);
      // On several threads the rows the file holds whole are read at
      // their places; the value stream goes on from the first row that is
      // not, with the last value before it, also read at its places (a
      // positioned read may move the position of reads in turn).
      const std::uint64_t rowSize = RowSize(width, 16);
      const std::uint64_t bytesLeft = platform::BytesLeft(file);
      std::uint64_t start = 0;
      std::uint64_t done = 0;
      std::uint16_t value = 0;
      std::uint64_t next = 0;
      std::uint64_t* from = nullptr;
      if (bytesLeft >= rowSize && rowRunner.run != nullptr && platform::ReadsAnywhere(file, start)) {
        const std::uint64_t rows = std::min<std::uint64_t>(bytesLeft / rowSize, static_cast<std::uint64_t>(height));
        valueGreys16 = greys;
        if (!ReadPlacedRows(file, start, rowSize, rows, FindDepthFormat(16), this, rowRunner, done)) done = 0;
        valueGreys16 = nullptr;
        std::uint8_t last[2] = {};
        const std::uint64_t lastAt = start + done * rowSize - (rowSize - 2 * static_cast<std::uint64_t>(width)) - 2;
        if (done > 0 && platform::ReadFileAt(file, last, 2, lastAt) != 2) done = 0;  // all of it in turn, then
        value = static_cast<std::uint16_t>(last[0] | last[1] << 8);
        next = start + done * rowSize;
        from = &next;
      }
      ReadGreyRows16(file, greys, greyRows, width, height - static_cast<std::int32_t>(done), value, from,
                     greys + kValues16, kValueChunkBytes);
      platform::Release(greys);
      return true;
    }
  }
  auto* colours = static_cast<ColorQuad*>(platform::Allocate(static_cast<std::uint64_t>(width) * sizeof(ColorQuad)));
  if (colours == nullptr) return false;
  auto greyRow = [](void* context, std::int32_t y, const ColorQuad* row) {
    BitmapImage& image = *static_cast<BitmapImage*>(context);
    image.greyReading.grey(row, static_cast<std::uint64_t>(image.width), image.greyRows.Row(y));
  };
  ReadRows16(file, masks, colours, width, height, 0, greyRow, this);
  platform::Release(colours);
  return true;
}

}  // namespace bmptrace
