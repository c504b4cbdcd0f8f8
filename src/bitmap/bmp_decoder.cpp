// DecodeBmpFile and DecodeBmpMemory: the headers and their layout, the
// admission of the picture, the palette or the masks, then the rows into
// the sink.
#include "bitmap/bmp_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bitmap/bmp_header_reader.h"
#include "bitmap/depth_formats.h"
#include "bitmap/grey_rows.h"
#include "bitmap/row_codecs.h"
#include "bitmap/row_geometry.h"
#include "bitmap/row_reads.h"
#include "bitmap/safe_read.h"
#include "bitmap/standard_palettes.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

// Rows fromY .. toY - 1 white, or the grey of white.
void WhitenRows(const RowSink& sink, std::int32_t width, std::int32_t fromY, std::int32_t toY) {
  if (fromY >= toY) return;
  if (sink.Greys()) {
    std::uint8_t white;
    sink.grey(&kWhite, 1, &white);
    for (std::int32_t y = fromY; y < toY; ++y) std::memset(sink.Cells(y), white, static_cast<std::size_t>(width));
    return;
  }
  if (sink.whiten != nullptr) {
    sink.whiten(sink.owner, fromY, toY);
    return;
  }
  for (std::int32_t y = fromY; y < toY; ++y) std::fill_n(sink.Colours(y), width, kWhite);
}

// 16-bit pixels into a sink of greys. A picture of many pixels looks each
// value's grey up, from a table of the greys of all 65536 values, and reads
// its values in larger chunks; a small one takes every row through one row
// of colours. False when memory runs out.
bool ReadGreyPixels16(platform::File* file, const ChannelMasks& masks, StoredRows& rows, const RowRunner& runner) {
  const RowSink& sink = *rows.sink;
  const std::int32_t width = rows.width;
  const std::int32_t height = rows.height;
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >= kValueTableLeast) {
    auto* greys = static_cast<std::uint8_t*>(platform::Allocate(kValues16 + kValueChunkBytes));
    if (greys != nullptr) {
      GreysOfValues16(masks, sink.grey, greys);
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
      if (bytesLeft >= rowSize && runner.run != nullptr && platform::ReadsAnywhere(file, start)) {
        const std::uint64_t placed = std::min<std::uint64_t>(bytesLeft / rowSize, static_cast<std::uint64_t>(height));
        rows.valueGreys16 = greys;
        if (!ReadPlacedRows(file, start, rowSize, placed, rows, runner, done)) done = 0;
        rows.valueGreys16 = nullptr;
        std::uint8_t last[2] = {};
        const std::uint64_t lastAt = start + done * rowSize - (rowSize - 2 * static_cast<std::uint64_t>(width)) - 2;
        if (done > 0 && platform::ReadFileAt(file, last, 2, lastAt) != 2) done = 0;  // all of it in turn, then
        value = static_cast<std::uint16_t>(last[0] | last[1] << 8);
        next = start + done * rowSize;
        from = &next;
      }
      ReadGreyRows16(file, greys, sink, width, height - static_cast<std::int32_t>(done), value, from,
                     greys + kValues16, kValueChunkBytes);
      platform::Release(greys);
      return true;
    }
  }
  auto* colours = static_cast<ColorQuad*>(platform::Allocate(static_cast<std::uint64_t>(width) * sizeof(ColorQuad)));
  if (colours == nullptr) return false;
  // Every row through the same row of colours.
  RowSink oneRow;
  oneRow.owner = colours;
  oneRow.row = [](void* owner, std::int32_t) { return owner; };
  auto greyRow = [](void* context, std::int32_t y, const ColorQuad* row) {
    const StoredRows& r = *static_cast<const StoredRows*>(context);
    r.sink->grey(row, static_cast<std::uint64_t>(r.width), r.sink->Cells(y));
  };
  ReadRows16(file, masks, oneRow, width, height, greyRow, &rows);
  platform::Release(colours);
  return true;
}

// Decodes the open `file` and closes it.
Failure Decode(platform::File* file, const BmpDecoding& how, DecodedBmp& picture) {
  picture.opened = true;
  auto reject = [&](Problem problem, std::int64_t value) {
    const int readError = platform::ReadError(file);
    platform::CloseFile(file);
    // A read that failed is not the end of the file: the picture is not what
    // the file holds, whatever the bytes that did arrive would say.
    if (readError != 0) return Fail(Problem::kCannotRead, 0, readError);
    return Fail(problem, value, 0);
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
    platform::CloseFile(file);
    return Fail(Problem::kNotBmp);
  }
  if (read == HeaderRead::kCutShort) return reject(Problem::kHeaderCutShort, 0);

  // The resolution is taken before the tests, and stays when one fails.
  picture.xPixelsPerMeter = AsSigned(header.info.biXPelsPerMeter);
  picture.yPixelsPerMeter = AsSigned(header.info.biYPelsPerMeter);
  std::int64_t refused = 0;
  const Problem problem = CheckBmpHeader(header, refused);
  if (problem != Problem::kNone) return reject(problem, refused);
  const BmpLayout layout = LayOutBmp(header);
  const std::int32_t bitDepth = layout.format->bitDepth;
  if (how.check.admit != nullptr) {
    const Problem refusal = how.check.admit(how.check.context, layout.width, layout.height, bitDepth);
    if (refusal != Problem::kNone) return reject(refusal, 0);
  }
  const RowSink& sink = how.sink;
  // Every row is set below: decoded, or white where the file ends early.
  if (!sink.start(sink.owner, layout.width, layout.height)) return reject(Problem::kOutOfMemory, 0);
  picture.bitDepth = bitDepth;
  picture.width = layout.width;
  picture.height = layout.height;

  StoredRows rows{&sink, layout.width, layout.height, bitDepth, layout.format->decodeRow};
  // The grey of every palette entry, for a sink of greys.
  std::uint8_t paletteGreys[256];
  if (layout.format->paletteEntries > 0) {
    const std::int32_t entries = std::int32_t{1} << bitDepth;
    FillStandardPalette(bitDepth, picture.palette);
    platform::SkipBytes(file, layout.headerTail);
    for (std::int64_t i = 0; i < layout.paletteEntries; ++i) {
      // Straight into the entry: bytes that a cut-off read brings replace only
      // the first bytes of the standard colour.
      (void)SafeRead(&picture.palette[i], sizeof(ColorQuad), 1, file);
    }
    for (std::int32_t i = static_cast<std::int32_t>(layout.paletteEntries); i < entries; ++i) {
      picture.palette[i] = kWhite;
    }
    rows.palette = picture.palette;
    if (sink.Greys()) {
      sink.grey(picture.palette, static_cast<std::uint64_t>(entries), paletteGreys);
      rows.paletteGreys = paletteGreys;
    }
  }

  if (layout.format->masked) {
    const ChannelMasks masks = ReadMasks16(file, layout.masksPresent);
    platform::SkipBytes(file, layout.gap);
    if (!sink.Greys()) {
      ReadRows16(file, masks, sink, layout.width, layout.height);  // sets every pixel
      return accept();
    }
    return ReadGreyPixels16(file, masks, rows, how.runner) ? accept() : reject(Problem::kOutOfMemory, 0);
  }

  platform::SkipBytes(file, layout.gap);
  const RowRunner& runner = how.runner;
  const std::uint64_t rowSize = RowSize(layout.width, bitDepth);
  // Rows are stored bottom-up, and read in bands of whole rows; the rows
  // above the last one decoded stay white.
  std::int32_t undecoded = layout.height;
  // A file too short for one whole row decodes no row; it needs no buffer.
  // The band holds no more rows than the file has left.
  const std::uint64_t bytesLeft = platform::BytesLeft(file);
  std::uint64_t start = 0;
  // On several threads each reads and decodes pieces of rows of its own
  // straight from their place in the file, in a buffer on its stack, or for
  // longer rows one of its own; rows from the first one not read whole stay
  // white, as when they are read in turn.
  const bool placed = bytesLeft >= rowSize && (runner.run != nullptr || platform::HeldInMemory(file)) &&
                      platform::ReadsAnywhere(file, start);
  const std::uint64_t placedRows =
      std::min<std::uint64_t>(bytesLeft / rowSize, static_cast<std::uint64_t>(layout.height));
  std::uint64_t placedDone = 0;
  if (placed && ReadPlacedRows(file, start, rowSize, placedRows, rows, runner, placedDone)) {
    undecoded -= static_cast<std::int32_t>(placedDone);
  } else if (bytesLeft >= rowSize && !ReadRowBands(file, rowSize, bytesLeft, rows, runner, undecoded)) {
    return reject(Problem::kOutOfMemory, 0);
  }
  WhitenRows(sink, layout.width, 0, undecoded);
  return accept();
}

}  // namespace

Failure DecodeBmpFile(const char* path, const BmpDecoding& how, DecodedBmp& picture) {
  platform::File* file = platform::OpenFile(path, "rb");
  if (file == nullptr) {
    const int error = platform::LastSystemError();
    if (error == ENOMEM) return Fail(Problem::kOutOfMemory);
    return Fail(Problem::kCannotOpen, 0, error);
  }
  return Decode(file, how, picture);
}

Failure DecodeBmpMemory(const void* bytes, std::uint64_t size, const BmpDecoding& how, DecodedBmp& picture) {
  platform::File* file = platform::OpenMemoryForReading(bytes, size);
  if (file == nullptr) return Fail(Problem::kOutOfMemory);
  return Decode(file, how, picture);
}

}  // namespace bmptrace
