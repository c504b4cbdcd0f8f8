// Pixel data moves between the file and the picture in bands of many stored
// rows, one read or write call each, instead of one or two calls per row:
// each call costs the system a fixed amount beyond its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/thresholds.h"

namespace bmptrace {

// About 1 MiB a band: large enough that the calls cost little beside the
// bytes, small enough to stay in the processor's cache between encoding and
// writing, or between reading and decoding.
constexpr std::uint64_t kBandBytes = BMPTRACE_THRESHOLD(1u << 20, 4u << 10);

// 16-bit pixels are read through a buffer of this size on the stack, so that
// they take no memory request, and written through one where a band cannot be
// had; a row may be longer than it. Small, so that a call into the library
// stays within a small thread's stack.
constexpr std::size_t kStackBandBytes = BMPTRACE_THRESHOLD(4u << 10, 64);

// The number of rows of `rowSize` bytes in a band of `extraBytes` more: as
// many as fit in `bandBytes`, at least 1, at most `rows`. Only 1 when a band
// of more, together with the memory already held, would pass the ceiling:
// then no more is held than one row, as before bands.
inline std::uint64_t BandRows(std::uint64_t rowSize, std::uint64_t rows, std::uint64_t extraBytes,
                              std::uint64_t bandBytes = kBandBytes) {
  std::uint64_t count = rowSize == 0 ? rows : bandBytes / rowSize;
  if (count > rows) count = rows;
  if (count <= 1) return 1;
  return platform::CouldHold(extraBytes + count * rowSize) ? count : 1;
}

// Who decodes and encodes the rows of a band: run(owner, count, job,
// context) calls job(context, i) for every i from 0 to count - 1, in any
// order and maybe on several threads at once, and returns when all are done.
// With no run the rows are taken in turn. A band of `bandBytes` gives every
// thread enough rows at once; `threads` jobs can keep every thread busy.
struct RowRunner {
  void (*run)(const void* owner, std::uint64_t count, void (*job)(void* context, std::uint64_t i), void* context) =
      nullptr;
  const void* owner = nullptr;
  std::uint64_t bandBytes = kBandBytes;
  std::uint64_t threads = 1;
};

// A reader's thread that reads rows longer than kStackBandBytes from their
// place in the file does so in pieces of about this many bytes.
constexpr std::uint64_t kPlacedPieceBytes = BMPTRACE_THRESHOLD(64u << 10, 8u << 10);

// Bytes a placed read's buffer holds beyond its pieces: each piece is read to
// the same place within a 64-byte line as it has in the file (PieceInLine),
// since some processors copy bytes to a place a little further along their
// line than their source several times slower.
constexpr std::uint64_t kPieceSlack = 64;
inline std::uint8_t* PieceInLine(std::uint8_t* buffer, std::uint64_t fileOffset) {
  const std::uint64_t at = reinterpret_cast<std::uintptr_t>(buffer) % 64;
  return buffer + (fileOffset % 64 + 64 - at) % 64;
}

// Bytes a BandWriter's buffer holds beyond its capacity.
constexpr std::uint64_t kBandSlack = 128;

// Collects the bytes of a file in a buffer and writes the buffer out whenever
// it is full, in one call. Once a write has failed nothing more is written.
// The buffer holds `capacity` + kBandSlack bytes: each band is laid at the
// same place within a 64-byte line as its first byte in the file, from the
// file's start. The system copies a write into the file's pages line to
// line then; some processors copy bytes that lie a little further along
// their line than their source three times slower.
class BandWriter {
 public:
  BandWriter(platform::File* file, std::uint8_t* buffer, std::uint64_t capacity)
      : file_(file),
        lines_(reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(buffer) + kLine - 1) &
                                               ~static_cast<std::uintptr_t>(kLine - 1))),
        buffer_(lines_),
        capacity_(capacity) {}

  // Room for `count` bytes (at most the capacity) at the end of the buffer,
  // after writing out what it holds when they would not fit. The caller fills
  // them and then calls Commit(count).
  std::uint8_t* Space(std::uint64_t count) {
    if (capacity_ - used_ < count) Flush();
    return buffer_ + used_;
  }
  void Commit(std::uint64_t count) { used_ += count; }
  // Room left in the buffer without writing it out.
  std::uint64_t Room() const { return capacity_ - used_; }

  // Copies `count` bytes of any length into the buffer.
  void Put(const void* bytes, std::uint64_t count) {
    const std::uint8_t* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
      if (used_ == capacity_) Flush();
      const std::uint64_t piece = count < capacity_ - used_ ? count : capacity_ - used_;
      std::memcpy(buffer_ + used_, from, static_cast<std::size_t>(piece));
      used_ += piece;
      from += piece;
      count -= piece;
    }
  }

  // Writes out what the buffer holds. False once any write has failed.
  bool Flush() {
    if (complete_ && used_ > 0) {
      complete_ = platform::WriteFile(buffer_, 1, static_cast<std::size_t>(used_), file_) == used_;
      written_ += used_;
      buffer_ = lines_ + written_ % kLine;
    }
    used_ = 0;
    return complete_;
  }
  bool complete() const { return complete_; }

 private:
  static constexpr std::uint64_t kLine = 64;
  static_assert(kBandSlack >= 2 * kLine, "room to start on a line and then move within it");
  platform::File* file_;
  std::uint8_t* lines_;   // the first line boundary in the buffer
  std::uint8_t* buffer_;  // where the band being collected starts
  std::uint64_t capacity_;
  std::uint64_t used_ = 0;
  std::uint64_t written_ = 0;
  bool complete_ = true;
};

}  // namespace bmptrace
