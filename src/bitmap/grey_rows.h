// Grey levels, a byte a pixel: the decoder makes them from the stored rows
// of every depth for a sink of greys (row_sink.h), and the encoder stores
// rows of them that their owner keeps (GreyRows) at every depth, with no
// grid of full colours between: a few hundred colours at a time pass
// through the stack on their way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/color_quad.h"
#include "bitmap/row_codecs.h"
#include "bitmap/row_sink.h"
#include "platform/thresholds.h"

namespace bmptrace {

struct GreyRows {
  std::uint8_t* cells = nullptr;
  std::uint64_t stride = 0;  // cells from the start of one row to the next
  std::uint8_t* Row(std::int32_t y) const { return cells + static_cast<std::uint64_t>(y) * stride; }
};

// Colours a stored row passes through at a time: a multiple of 8, so that
// every piece of a row starts on a whole byte at every depth.
constexpr std::uint64_t kGreyPiece = 256;

// The grey levels of a stored row of `width` pixels of `bitDepth` bits
// (1, 4, 8, 24 or 32) into `cells`, as the sink of greys makes them; false,
// as `decode`, when its `size` bytes are too few.
bool DecodeGreyRow(RowDecoder decode, std::int32_t bitDepth, const std::uint8_t* bytes, std::uint64_t size,
                   std::uint64_t width, const ColorQuad* palette, const RowSink& sink, std::uint8_t* cells);

// The same at 1, 4 and 8 bits, given the grey of every palette entry,
// greyOfIndex[i]: the row's indices are looked up, not its colours. The
// indices are read as the indexed row decoders read them, the leftmost in
// the highest bits of a byte, the bits after the last ignored.
bool DecodeIndexedGreyRow(std::int32_t bitDepth, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t width,
                          const std::uint8_t* greyOfIndex, std::uint8_t* cells);

// How each grey v is stored where the depth does not say it alone: its
// palette index at 1, 4 and 8 bits, found once a picture.
struct GreyCodes {
  std::uint8_t index[256] = {};
};

// The 5-6-5 values of `count` greys (v, v, v), little-endian, as the colour
// encoder stores those pixels.
void EncodeGreys16(const std::uint8_t* cells, std::uint64_t count, std::uint8_t* bytes);

// The stored row of `width` grey pixels (v, v, v, alpha 0), as the encoders
// of 1, 4, 8, 16, 24 and 32 bits store them: the data bytes alone.
void PackGreyRow(const std::uint8_t* cells, std::uint64_t width, std::int32_t bitDepth, const GreyCodes& codes,
                 std::uint8_t* bytes);
// The same bytes into memory that nothing reads again soon (a whole file in
// memory): at 24 and 32 bits in the AVX2 form with stores past the cache,
// which need not first fetch the lines they fill, and are in memory when
// it returns; otherwise as PackGreyRow.
void StreamGreyRow(const std::uint8_t* cells, std::uint64_t width, std::int32_t bitDepth, const GreyCodes& codes,
                   std::uint8_t* bytes);

// The grey of every 16-bit value through the masks: greys[v] for v = 0 ..
// kValues16 - 1. Then the same pixel data read as ReadRows16 reads it, each
// value's grey into the rows of the sink of greys (the greys of the colours
// ReadRows16 sets), through `chunk`, `chunkBytes` long (at least 2); `value` is the
// last value read before the file's position (0 at the start of the pixel
// data), and rows height - 1 .. 0 follow it. With `from` the values are read
// at their places from offset *from (ReadFileAt) instead of in turn. Pictures of
// kValueTableLeast pixels or more are read so: below it the table costs more
// than the pixels.
constexpr std::uint32_t kValues16 = 65536;
constexpr std::uint64_t kValueTableLeast = BMPTRACE_THRESHOLD(kValues16, 64);
constexpr std::size_t kValueChunkBytes = BMPTRACE_THRESHOLD(64u << 10, 64);
void GreysOfValues16(const ChannelMasks& masks, GreyOf grey, std::uint8_t* greys);
void ReadGreyRows16(platform::File* file, const std::uint8_t* greys, const RowSink& sink, std::int32_t width,
                    std::int32_t height, std::uint16_t value, std::uint64_t* from, std::uint8_t* chunk,
                    std::size_t chunkBytes);
// The greys of `count` stored 16-bit values at `bytes`, looked up in `greys`.
void LookUpGreys16(const std::uint8_t* bytes, std::uint64_t count, const std::uint8_t* greys, std::uint8_t* cells);

}  // namespace bmptrace
