// The BMP encoder. It always writes a 40-byte information header and
// bottom-up rows, at 16 bits a BI_BITFIELDS file with 5-6-5 masks, into a
// byte sink (platform/byte_sinks.h): a file or a block of memory. Its rows
// are colours (a BitmapImage's grid) or grey levels in rows their owner
// keeps (grey_rows.h), each grey v stored as the colour (v, v, v, alpha 0).
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"
#include "bitmap/grey_rows.h"
#include "bitmap/palette_search.h"
#include "bitmap/row_band.h"
#include "platform/byte_sinks.h"
#include "platform/failure.h"

namespace bmptrace {

struct StoredBlocks;

// The picture to store: its depth (1, 4, 8, 16, 24 or 32), size and
// resolution (0: the default), the palette at 1, 4 and 8 bits (2^depth
// entries), and its rows: `pitch` colours apart from `colours`, with
// `nearest` the search over the palette; or, with greys.cells, grey levels.
struct EncodedPicture {
  std::int32_t bitDepth = 24;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::int32_t xPixelsPerMeter = 0;
  std::int32_t yPixelsPerMeter = 0;
  const ColorQuad* palette = nullptr;
  const ColorQuad* colours = nullptr;
  std::uint64_t pitch = 0;
  PaletteSearch* nearest = nullptr;
  GreyRows greys;
  // With grey rows written into memory: their stored rows are already in
  // their places in the block (GreyRowPlaces), and only the headers are
  // written.
  bool rowsInPlace = false;
  // With grey rows: their stored rows come already stored, in blocks, from
  // another stage (StoredBlocks), and the encoder only writes them.
  const StoredBlocks* blocks = nullptr;
};

// The stored rows of a grey picture that another stage stores while the
// encoder writes the file: blocks of `rows` whole stored rows each (the last
// one the rest) in the file's order, bottom row first. await(context, i)
// returns block i once every row of it is stored, which the encoder then
// writes in one call; written(context, i) says it has been, and its bytes
// may be used again. Blocks are asked for in turn; after a failed write no
// more are.
struct StoredBlocks {
  std::uint64_t rows = 0;
  const std::uint8_t* (*await)(void* context, std::uint64_t block) = nullptr;
  void (*written)(void* context, std::uint64_t block) = nullptr;
  void* context = nullptr;
};

// Where a BMP file of grey rows written into the memory at `file` keeps them,
// for a writer that stores the rows there before the encoder writes the
// headers (EncodedPicture::rowsInPlace): 24- and 32-bit pictures only, the
// depths with no palette.
struct GreyRowPlaces {
  std::uint8_t* pixels = nullptr;  // the stored row of picture row height - 1
  std::uint64_t rowSize = 0;
  std::uint64_t dataBytes = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitDepth = 0;
  bool streamed = false;  // past the caches (StreamGreyRow)
  GreyCodes codes;        // how each grey is stored at 1, 4 and 8 bits
};

// The places of the rows of a `width` × `height` grey picture of `bitDepth`
// bits written into the block at `file`, which holds the whole file; false
// at the depths with a palette or masks.
bool PlaceGreyRows(std::uint8_t* file, std::int32_t width, std::int32_t height, std::int32_t bitDepth,
                   GreyRowPlaces& places);

// Where a block of StoredBlocks keeps its rows: the stored rows of a `width`
// × `height` grey picture of `bitDepth` bits (any depth, with the standard
// palette at 1, 4 and 8 bits) from file row `firstRow` (0 the bottom picture
// row) on, at `block`.
void PlaceGreyRowsInBlock(std::uint8_t* block, std::uint64_t firstRow, std::int32_t width, std::int32_t height,
                          std::int32_t bitDepth, GreyRowPlaces& places);

// Where the stored rows of a grey picture of `bitDepth` bits start in its
// file, after the headers and the palette or masks.
std::uint64_t GreyRowsOffset(std::int32_t bitDepth);

// Stores picture row y of grey levels `cells` into its place, with the
// row's padding.
void StoreGreyRowInPlace(const GreyRowPlaces& places, std::int32_t y, const std::uint8_t* cells);

// Writes `picture` into `sink`, which is opened once the encoder's buffers
// are taken (none is opened when they cannot be had) and finished after the
// last byte. The rows of each band go to `runner` (a caller's threads); by
// default they are taken in turn. 16-bit colours always go in turn (grey
// rows are written in bands at every depth).
Failure EncodeBmp(const EncodedPicture& picture, const platform::ByteSink& sink, const RowRunner& runner);

// The same into the `capacity` bytes at `bytes`, setting `written` to the
// file's size (0 when it fails).
Failure EncodeBmpToMemory(const EncodedPicture& picture, void* bytes, std::uint64_t capacity, std::uint64_t& written,
                          const RowRunner& runner);

}  // namespace bmptrace
