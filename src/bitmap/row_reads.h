// The second part of the BMP decoder: the stored rows of a file read and
// decoded into the row sink (StoredRows::Decode), in bands of rows in turn,
// or, on several threads and from an input that reads anywhere, in pieces at
// their places in the file.
#pragma once

#include <cstdint>

#include "bitmap/depth_formats.h"
#include "bitmap/row_band.h"
#include "bitmap/row_sink.h"
#include "platform/file.h"

namespace bmptrace {

// How each stored row of a picture becomes a row of the sink: through the
// depth's decoder into colours; for a sink of greys, the indices of an
// indexed row through the grey of each palette entry, the values of a
// 16-bit row through the grey of each value, other rows as
// DecodeGreyRow makes them.
struct StoredRows {
  const RowSink* sink;
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitDepth;
  RowDecoder decode;
  const ColorQuad* palette = nullptr;          // at 1, 4 and 8 bits
  const std::uint8_t* paletteGreys = nullptr;  // a sink of greys at 1, 4 and 8 bits
  const std::uint8_t* valueGreys16 = nullptr;  // a sink of greys at 16 bits, read at their places

  // Picture row y from the stored row `bytes` (`size` bytes); false,
  // changing nothing of a row of colours, when the bytes are too few. Also
  // on several threads at once, for different rows.
  bool Decode(const std::uint8_t* bytes, std::uint64_t size, std::int32_t y) const;
};

// Reads `rows` whole rows from `start` (the bottom row first) at their places
// in the file on the runner's threads (a block of memory where it lies, in
// turn where the runner has no threads), each decoded by `decoded`; false, reading nothing, when it has no buffer for rows
// this long. `done` is then the number of rows before the first that was
// not read whole or not decoded.
bool ReadPlacedRows(platform::File* file, std::uint64_t start, std::uint64_t rowSize, std::uint64_t rows,
                    const StoredRows& decoded, const RowRunner& runner, std::uint64_t& done);

// Reads stored rows from the file's position in bands of whole rows, one
// read a band, the bottom row first into picture row `undecoded` - 1, until
// a row is cut short, fails to decode, or no row is left; `undecoded`
// counts down the rows decoded. The rows of a band go to the runner's
// threads where it has them. False, reading nothing, when the band cannot
// be had.
bool ReadRowBands(platform::File* file, std::uint64_t rowSize, std::uint64_t bytesLeft, const StoredRows& decoded,
                  const RowRunner& runner, std::int32_t& undecoded);

}  // namespace bmptrace
