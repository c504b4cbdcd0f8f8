// The row codecs: each turns one stored row of a BMP file into `width`
// pixels, or `width` pixels into a stored row. They return false, changing
// nothing, when the stored row's `size` bytes are too few for the row.
// Decoders set all four bytes of each pixel (alpha 0 at 24 bits); encoders
// write only the row's data bytes, not its padding.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"
#include "bitmap/palette_search.h"
#include "bitmap/row_sink.h"
#include "platform/file.h"

namespace bmptrace {

class BandWriter;

// `palette` holds the 2, 16 or 256 colours of the indexed depths; the direct
// depths ignore it.
using RowDecoder = bool (*)(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                            const ColorQuad* palette);
// `palette` finds the index stored for each colour at the indexed depths.
using RowEncoder = bool (*)(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                            std::uint64_t size);

bool DecodeRow1(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                const ColorQuad* palette);
bool DecodeRow4(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                const ColorQuad* palette);
bool DecodeRow8(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                const ColorQuad* palette);
bool DecodeRow24(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                 const ColorQuad* palette);
bool DecodeRow32(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                 const ColorQuad* palette);
bool EncodeRow1(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                std::uint64_t size);
bool EncodeRow4(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                std::uint64_t size);
bool EncodeRow8(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                std::uint64_t size);
bool EncodeRow24(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                 std::uint64_t size);
bool EncodeRow32(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                 std::uint64_t size);

// The three channel masks of 16-bit pixels, each with its right-shift count:
// the number of single right shifts that bring the mask down to 31 or less.
struct ChannelMasks {
  std::uint16_t red;
  std::uint16_t green;
  std::uint16_t blue;
  int redShift;
  int greenShift;
  int blueShift;
};

// 16-bit pixels are one stream of values that may end inside a row: the
// masks and the pixel data read from the open file into the `width` ×
// `height` colours of a row sink, and the masks and pixel data of the
// pixels at `pixels` (rows top down, `pitch` pixels apart) written through
// the writer's band. When given, rowDone(context, y, row) is called as soon
// as row y is set.
ChannelMasks ReadMasks16(platform::File* file, bool masksPresent);
void ReadRows16(platform::File* file, const ChannelMasks& masks, const RowSink& rows, std::int32_t width,
                std::int32_t height, void (*rowDone)(void* context, std::int32_t y, const ColorQuad* row) = nullptr,
                void* context = nullptr);
void WriteRows16(BandWriter& out, const ColorQuad* pixels, std::int32_t width, std::int32_t height,
                 std::uint64_t pitch);
// The writer's 5-6-5 masks, each followed by two zero bytes.
void PutMasks565(BandWriter& out);

}  // namespace bmptrace
