#include "bitmap/row_reads.h"

#include <algorithm>
#include <atomic>

#include "bitmap/grey_rows.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

// The stored rows of one band, bottom row first, and the picture rows they
// become: stored row i is picture row top - i.
struct BandDecode {
  const StoredRows& decoded;
  const std::uint8_t* band;
  std::uint64_t rowSize;
  std::int32_t top;
  std::atomic<std::uint64_t> firstFailed;
};

void DecodeBandRow(void* context, std::uint64_t i) {
  BandDecode& d = *static_cast<BandDecode*>(context);
  const std::int32_t y = d.top - static_cast<std::int32_t>(i);
  if (d.decoded.Decode(d.band + i * d.rowSize, d.rowSize, y)) return;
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
  const StoredRows& decoded;
  std::atomic<std::uint64_t> firstFailed;
  // Rows too long for a piece on the stack: a buffer of rowsPerPiece rows
  // and kPieceSlack for each share (a thread's job) at `buffers`, each share
  // reading the next piece no share has taken (`nextPiece`) until none is
  // left, so that a thread that starts late or runs slow leaves no pieces
  // of its own to the end.
  std::uint8_t* buffers = nullptr;
  std::atomic<std::uint64_t> nextPiece{0};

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
    const std::int32_t y = r.decoded.height - 1 - static_cast<std::int32_t>(first + i);
    if (!r.decoded.Decode(bytes + i * r.rowSize, r.rowSize, y)) {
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
  for (std::uint64_t piece = r.nextPiece++; piece < pieces; piece = r.nextPiece++) ReadPiece(r, piece, bytes);
}

}  // namespace

bool StoredRows::Decode(const std::uint8_t* bytes, std::uint64_t size, std::int32_t y) const {
  const std::uint64_t count = static_cast<std::uint64_t>(width);
  if (!sink->Greys()) return decode(bytes, size, sink->Colours(y), count, palette);
  std::uint8_t* cells = sink->Cells(y);
  if (valueGreys16 != nullptr) {
    if (size < 2 * count) return false;
    LookUpGreys16(bytes, count, valueGreys16, cells);
    return true;
  }
  if (paletteGreys != nullptr) return DecodeIndexedGreyRow(bitDepth, bytes, size, count, paletteGreys, cells);
  return DecodeGreyRow(decode, bitDepth, bytes, size, count, palette, *sink, cells);
}

bool ReadPlacedRows(platform::File* file, std::uint64_t start, std::uint64_t rowSize, std::uint64_t rows,
                    const StoredRows& decoded, const RowRunner& runner, std::uint64_t& done) {
  const std::uint64_t heapPieceRows = std::max<std::uint64_t>(1, kPlacedPieceBytes / rowSize);
  if (platform::HeldInMemory(file)) {
    // Decoded where they lie, in pieces of rows on the threads there are or in turn.
    PlacedRead job{file, start, rowSize, heapPieceRows, rows, decoded, {rows}};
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
  PlacedRead job{file, start, rowSize, rowsPerPiece, rows, decoded, {rows}, shareBuffers};
  if (shareBuffers != nullptr) {
    runner.run(runner.owner, runner.threads, ReadPlacedShare, &job);
    platform::Release(shareBuffers);
  } else {
    runner.run(runner.owner, (rows + rowsPerPiece - 1) / rowsPerPiece, ReadPlacedPiece, &job);
  }
  done = job.firstFailed.load();
  return true;
}


bool ReadRowBands(platform::File* file, std::uint64_t rowSize, std::uint64_t bytesLeft, const StoredRows& decoded,
                  const RowRunner& runner, std::int32_t& undecoded) {
  const std::uint64_t rowsLeft = std::min<std::uint64_t>(bytesLeft / rowSize, static_cast<std::uint64_t>(undecoded));
  const std::uint64_t bandRows = BandRows(rowSize, rowsLeft, 0, runner.bandBytes);
  std::uint8_t* band = static_cast<std::uint8_t*>(platform::Allocate(bandRows * rowSize));
  if (band == nullptr) return false;
  bool more = true;
  while (more && undecoded > 0) {
    const std::uint64_t want = std::min<std::uint64_t>(bandRows, static_cast<std::uint64_t>(undecoded));
    const std::size_t got = platform::ReadFile(band, 1, static_cast<std::size_t>(want * rowSize), file);
    const std::uint64_t rows = got / rowSize;  // a cut last row is not decoded
    bool whole = true;
    if (runner.run != nullptr && rows > 1) {
      // All at once; rows past one that fails count as not decoded, and
      // stay white, as when they are taken in turn.
      BandDecode job{decoded, band, rowSize, undecoded - 1, {rows}};
      runner.run(runner.owner, rows, DecodeBandRow, &job);
      const std::uint64_t done = job.firstFailed.load();
      undecoded -= static_cast<std::int32_t>(done);
      whole = done == rows;
    } else {
      for (std::uint64_t i = 0; i < rows && whole; ++i) {
        whole = decoded.Decode(band + i * rowSize, rowSize, undecoded - 1);
        if (whole) --undecoded;
      }
    }
    more = whole && got == want * rowSize;
  }
  platform::Release(band);
  return true;
}

}  // namespace bmptrace
