// LoadFromFile: the BMP reader. Every header field is read and checked before
// it is used, all sizes are formed in 64 bits, and each rejection records one
// reason.
#include <algorithm>
#include <atomic>
#include <cerrno>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "bitmap/safe_read.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

// Reads the sixteen header fields in file order, each with its own read; every
// read is attempted even after one has failed. False when any was cut short.
bool ReadHeaders(platform::File* file, BitmapFileHeader& fileHeader, BitmapInfoHeader& info,
                 bool& signatureMatches) {
  bool complete = ReadField(file, fileHeader.bfType);
  signatureMatches = fileHeader.bfType == kBmpSignature;
  if (!signatureMatches) return false;
  auto read = [&](auto& field) { complete = ReadField(file, field) && complete; };
  read(fileHeader.bfSize);
  read(fileHeader.bfReserved1);
  read(fileHeader.bfReserved2);
  read(fileHeader.bfOffBits);
  read(info.biSize);
  read(info.biWidth);
  read(info.biHeight);
  read(info.biPlanes);
  read(info.biBitCount);
  read(info.biCompression);
  read(info.biSizeImage);
  read(info.biXPelsPerMeter);
  read(info.biYPelsPerMeter);
  read(info.biClrUsed);
  read(info.biClrImportant);
  return complete;
}

// The stored rows of one band, bottom row first, and the picture rows they
// become: stored row i is picture row top - i.
struct BandDecode {
  const DepthFormat* format;
  const std::uint8_t* band;
  std::uint64_t rowSize;
  BitmapImage* image;
  std::int32_t top;
  std::atomic<std::uint64_t> firstFailed;
};

void DecodeBandRow(void* context, std::uint64_t i) {
  BandDecode& d = *static_cast<BandDecode*>(context);
  const std::int32_t y = d.top - static_cast<std::int32_t>(i);
  if (d.image->DecodeStoredRow(d.band + i * d.rowSize, d.rowSize, y, d.format->decodeRow)) return;
  std::uint64_t failed = d.firstFailed.load(std::memory_order_relaxed);
  while (i < failed && !d.firstFailed.compare_exchange_weak(failed, i, std::memory_order_relaxed)) {
  }
}

// The stored rows of a file that reads anywhere, all at once: pieces of
// rowsPerPiece rows from `start`, each read into a buffer of its own and
// decoded, stored row i into picture row height - 1 - i. firstFailed: the
// first stored row not read whole or not decoded.
struct PlacedRead {
  platform::File* file;
  std::uint64_t start;
  std::uint64_t rowSize;
  std::uint64_t rowsPerPiece;
  std::uint64_t rows;
  const DepthFormat* format;
  BitmapImage* image;
  std::atomic<std::uint64_t> firstFailed;
  // Rows too long for a piece on the stack: `shares` buffers of
  // rowsPerPiece rows and kPieceSlack at `buffers`, share s reading pieces
  // s, s + shares, ...
  std::uint8_t* buffers = nullptr;
  std::uint64_t shares = 0;

  void Fail(std::uint64_t i) {
    std::uint64_t failed = firstFailed.load(std::memory_order_relaxed);
    while (i < failed && !firstFailed.compare_exchange_weak(failed, i, std::memory_order_relaxed)) {
    }
  }
};

// Piece `piece` read into `buffer`, which holds a piece and kPieceSlack; a
// block of memory is decoded where it lies (no buffer).
void ReadPiece(PlacedRead& r, std::uint64_t piece, std::uint8_t* buffer) {
  const std::uint64_t first = piece * r.rowsPerPiece;
  const std::uint64_t count = std::min(r.rowsPerPiece, r.rows - first);
  const std::uint64_t offset = r.start + first * r.rowSize;
  std::size_t got = 0;
  const std::uint8_t* bytes = platform::ViewFileAt(r.file, count * r.rowSize, offset, got);
  if (bytes == nullptr) {
    std::uint8_t* into = PieceInLine(buffer, offset);
    got = platform::ReadFileAt(r.file, into, static_cast<std::size_t>(count * r.rowSize), offset);
    bytes = into;
  }
  const std::uint64_t whole = got / r.rowSize;
  for (std::uint64_t i = 0; i < whole; ++i) {
    const std::int32_t y = r.image->Height() - 1 - static_cast<std::int32_t>(first + i);
    if (!r.image->DecodeStoredRow(bytes + i * r.rowSize, r.rowSize, y, r.format->decodeRow)) {
      r.Fail(first + i);
      return;
    }
  }
  if (whole < count) r.Fail(first + whole);
}

void ReadPlacedPiece(void* context, std::uint64_t piece) {
  std::uint8_t bytes[kStackBandBytes + kPieceSlack];
  ReadPiece(*static_cast<PlacedRead*>(context), piece, bytes);
}

void ReadViewedPiece(void* context, std::uint64_t piece) {
  ReadPiece(*static_cast<PlacedRead*>(context), piece, nullptr);
}

void ReadPlacedShare(void* context, std::uint64_t share) {
  PlacedRead& r = *static_cast<PlacedRead*>(context);
  const std::uint64_t pieces = (r.rows + r.rowsPerPiece - 1) / r.rowsPerPiece;
  std::uint8_t* bytes = r.buffers + share * (r.rowsPerPiece * r.rowSize + kPieceSlack);
  for (std::uint64_t piece = share; piece < pieces; piece += r.shares) ReadPiece(r, piece, bytes);
}

// Reads `rows` whole rows from `start` (the bottom row first) at their places
// in the file on the runner's threads, each into the image through
// DecodeStoredRow; false, reading nothing, when it has no buffer for rows
// this long. `done` is then the number of rows before the first that was
// not read whole or not decoded.
bool ReadPlacedRows(platform::File* file, std::uint64_t start, std::uint64_t rowSize, std::uint64_t rows,
                    const DepthFormat* format, BitmapImage* image, const RowRunner& runner, std::uint64_t& done) {
  const std::uint64_t heapPieceRows = std::max<std::uint64_t>(1, kPlacedPieceBytes / rowSize);
  if (platform::HeldInMemory(file)) {
    // Decoded where they lie, in pieces of rows on the threads there are or in turn.
    PlacedRead job{file, start, rowSize, heapPieceRows, rows, format, image, {rows}};
    const std::uint64_t pieces = (rows + heapPieceRows - 1) / heapPieceRows;
    if (runner.run != nullptr) {
      runner.run(runner.owner, pieces, ReadViewedPiece, &job);
    } else {
      for (std::uint64_t piece = 0; piece < pieces && job.firstFailed.load() == rows; ++piece) ReadViewedPiece(&job, piece);
    }
    done = job.firstFailed.load();
    return true;
  }
  std::uint8_t* shareBuffers = nullptr;
  if (rowSize > kStackBandBytes) {
    const std::uint64_t bytes = runner.threads * (heapPieceRows * rowSize + kPieceSlack);
    if (platform::CouldHold(bytes)) shareBuffers = static_cast<std::uint8_t*>(platform::Allocate(bytes));
    if (shareBuffers == nullptr) return false;
  }
  const std::uint64_t rowsPerPiece = shareBuffers != nullptr ? heapPieceRows : kStackBandBytes / rowSize;
  PlacedRead job{file, start, rowSize, rowsPerPiece, rows, format, image, {rows}, shareBuffers, runner.threads};
  if (shareBuffers != nullptr) {
    runner.run(runner.owner, runner.threads, ReadPlacedShare, &job);
    platform::Release(shareBuffers);
  } else {
    runner.run(runner.owner, (rows + rowsPerPiece - 1) / rowsPerPiece, ReadPlacedPiece, &job);
  }
  done = job.firstFailed.load();
  return true;
}

}  // namespace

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

// Reads the open `file` and closes it.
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

  // The signature starts out valid, so an empty file passes this test and is
  // then rejected as cut short, with the reset.
  BitmapFileHeader fileHeader;
  BitmapInfoHeader info;
  bool signatureMatches = false;
  const bool complete = ReadHeaders(file, fileHeader, info, signatureMatches);
  if (platform::ReadError(file) != 0) return reject(Problem::kCannotRead, 0);
  if (!signatureMatches) {
    platform::CloseFile(file);  // not a BMP file: the picture stays as it was
    return FailLoad(Problem::kNotBmp, 0, 0);
  }
  if (!complete) return reject(Problem::kHeaderCutShort, 0);

  // The resolution is taken before the tests, and stays when one fails.
  xPixelsPerMeter = AsSigned(info.biXPelsPerMeter);
  yPixelsPerMeter = AsSigned(info.biYPelsPerMeter);

  if (info.biCompression != kCompressionRgb && info.biCompression != kCompressionBitFields) {
    // An OS/2 1.x header is 12 bytes long, with 16-bit sizes and no
    // compression field: what is read as one comes from the palette. Such a
    // file is refused for that, and the reason names the format.
    return reject(Problem::kUnsupportedCompression, info.biSize == 12 ? kOs2CoreHeader : info.biCompression);
  }
  if (info.biCompression == kCompressionBitFields && info.biBitCount != 16) {
    return reject(Problem::kBitFieldsNotSixteenBits, info.biBitCount);
  }
  const DepthFormat* format = FindDepthFormat(info.biBitCount);
  if (format == nullptr) return reject(Problem::kUnsupportedBitCount, info.biBitCount);
  ChangeBitDepth(info.biBitCount);
  const std::int32_t fileWidth = AsSigned(info.biWidth);
  const std::int32_t fileHeight = AsSigned(info.biHeight);
  if (fileWidth <= 0) return reject(Problem::kInvalidWidth, fileWidth);
  if (fileHeight < 0) return reject(Problem::kTopDown, fileHeight);
  if (fileHeight == 0) return reject(Problem::kInvalidHeight, fileHeight);
  if (checkSize.admit != nullptr) {
    const Problem refusal = checkSize.admit(checkSize.context, fileWidth, fileHeight, bitDepth);
    if (refusal != Problem::kNone) return reject(refusal, 0);
  }
  // Every pixel is set below: decoded (all four bytes), or white where the
  // file ends early.
  if (!(greyReading.take != nullptr ? TakeGreyRows(fileWidth, fileHeight) : ResizeUnfilled(fileWidth, fileHeight))) {
    return reject(Problem::kOutOfMemory, 0);
  }

  // What lies between the headers and the pixel data. The palette normally
  // starts at 54; a longer information header (108 or 124 bytes, as common
  // editors write) that still ends before the pixel data puts it right after
  // itself. The pixel data starts at bfOffBits, or right after the palette
  // when bfOffBits points into it.
  const std::int64_t offBits = AsSigned(fileHeader.bfOffBits);
  std::int64_t gap = offBits - kHeadersBytes;
  if (format->paletteEntries > 0) {
    std::int64_t paletteStart = kHeadersBytes;
    const std::int64_t headerEnd = 14 + static_cast<std::int64_t>(info.biSize);
    if (info.biSize > kInfoHeaderBytes && headerEnd <= offBits) {
      platform::SkipBytes(file, info.biSize - kInfoHeaderBytes);
      paletteStart = headerEnd;
    }
    const std::int64_t entries = std::clamp<std::int64_t>((offBits - paletteStart) / 4, 0, format->paletteEntries);
    for (std::int64_t i = 0; i < entries; ++i) {
      // Straight into the entry: bytes that a cut-off read brings replace only
      // the first bytes of the standard colour.
      (void)SafeRead(&palette[i], sizeof(ColorQuad), 1, file);
    }
    ForgetNearestColors();
    for (std::int32_t i = static_cast<std::int32_t>(entries); i < PaletteLength(); ++i) SetPaletteColor(i, kWhite);
    // Grey rows take each index's grey from the palette's.
    if (grey) greyReading.grey(palette, static_cast<std::uint64_t>(PaletteLength()), paletteGreys);
    gap = offBits - paletteStart - 4 * static_cast<std::int64_t>(format->paletteEntries);
  } else if (format->masked && info.biCompression == kCompressionBitFields) {
    gap -= kMaskBlockBytes;
  }
  if (gap < 0) gap = 0;

  if (format->masked) {
    const ChannelMasks masks = ReadMasks16(file, info.biCompression != kCompressionRgb);
    platform::SkipBytes(file, static_cast<std::uint64_t>(gap));
    if (!grey) {
      ReadRows16(file, masks, pixels, width, height, pitch);  // sets every pixel
      return accept();
    }
    // A picture of many pixels looks each value's grey up, from a table of
    // the greys of all 65536 values, and reads its values in larger chunks;
    // a small one takes every row through one row of colours.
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
          if (!ReadPlacedRows(file, start, rowSize, rows, format, this, rowRunner, done)) done = 0;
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
        return accept();
      }
    }
    auto* colours = static_cast<ColorQuad*>(platform::Allocate(static_cast<std::uint64_t>(width) * sizeof(ColorQuad)));
    if (colours == nullptr) return reject(Problem::kOutOfMemory, 0);
    auto greyRow = [](void* context, std::int32_t y, const ColorQuad* row) {
      BitmapImage& image = *static_cast<BitmapImage*>(context);
      image.greyReading.grey(row, static_cast<std::uint64_t>(image.width), image.greyRows.Row(y));
    };
    ReadRows16(file, masks, colours, width, height, 0, greyRow, this);
    platform::Release(colours);
    return accept();
  }

  platform::SkipBytes(file, static_cast<std::uint64_t>(gap));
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
  if (placed && ReadPlacedRows(file, start, rowSize, placedRows, format, this, rowRunner, placedDone)) {
    undecoded -= static_cast<std::int32_t>(placedDone);
  } else if (bytesLeft >= rowSize) {
    const std::uint64_t rowsLeft = std::min<std::uint64_t>(bytesLeft / rowSize, static_cast<std::uint64_t>(height));
    const std::uint64_t bandRows = BandRows(rowSize, rowsLeft, 0, rowRunner.bandBytes);
    std::uint8_t* band = static_cast<std::uint8_t*>(platform::Allocate(bandRows * rowSize));
    if (band == nullptr) return reject(Problem::kOutOfMemory, 0);
    bool more = true;
    while (more && undecoded > 0) {
      const std::uint64_t want = std::min<std::uint64_t>(bandRows, static_cast<std::uint64_t>(undecoded));
      const std::size_t got = platform::ReadFile(band, 1, static_cast<std::size_t>(want * rowSize), file);
      const std::uint64_t rows = got / rowSize;  // a cut last row is not decoded
      bool decoded = true;
      if (rowRunner.run != nullptr && rows > 1) {
        // All at once; rows past one that fails count as not decoded, and
        // stay white, as when they are taken in turn.
        BandDecode job{format, band, rowSize, this, undecoded - 1, {rows}};
        rowRunner.run(rowRunner.owner, rows, DecodeBandRow, &job);
        const std::uint64_t done = job.firstFailed.load();
        undecoded -= static_cast<std::int32_t>(done);
        decoded = done == rows;
      } else {
        for (std::uint64_t i = 0; i < rows && decoded; ++i) {
          decoded = DecodeStoredRow(band + i * rowSize, rowSize, undecoded - 1, format->decodeRow);
          if (decoded) --undecoded;
        }
      }
      more = decoded && got == want * rowSize;
    }
    platform::Release(band);
  }
  WhitenRows(0, undecoded);
  return accept();
}

}  // namespace bmptrace
