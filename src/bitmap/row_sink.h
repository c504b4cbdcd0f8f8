// Where the BMP decoder (bmp_decoder.h) puts the rows it decodes. The sink
// owns the rows; the decoder knows nothing of what they are to their owner.
// It asks for row y's space and decodes the stored row straight into it, as
// colours or as grey levels, so no row is decoded twice or copied; several
// threads may ask for and fill different rows at once.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"

namespace bmptrace {

// The grey levels of `count` colours.
using GreyOf = void (*)(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells);

// The grey levels of `count` pixels stored in three bytes each (blue, green,
// red), reading those 3 × count bytes alone.
using GreyOfStored24 = void (*)(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells);
// The same of pixels stored in four bytes each (blue, green, red, alpha).
using GreyOfStored32 = void (*)(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells);

struct RowSink {
  void* owner = nullptr;
  // Asked once the picture has been admitted and before any row is decoded,
  // for rows of its size; false when memory runs out.
  bool (*start)(void* owner, std::int32_t width, std::int32_t height) = nullptr;
  // The space of picture row y (0 is the top row): `width` colours, or with
  // `grey`, `width` grey levels. Valid until the decoder returns.
  void* (*row)(void* owner, std::int32_t y) = nullptr;
  // With `grey` the rows are grey levels: `grey` turns colours into greys,
  // and `grey24` and `grey32`, where given, turn the stored pixels of 24-bit
  // and 32-bit rows into the same greys with no colours made between.
  // Without, the rows are colours.
  GreyOf grey = nullptr;
  GreyOfStored24 grey24 = nullptr;
  GreyOfStored32 grey32 = nullptr;
  // Where given, rows fromY .. toY - 1 of colours made white (alpha 0) in
  // one sweep: those the file holds no whole row for. Otherwise the decoder
  // whitens them row by row.
  void (*whiten)(void* owner, std::int32_t fromY, std::int32_t toY) = nullptr;

  bool Greys() const { return grey != nullptr; }
  ColorQuad* Colours(std::int32_t y) const { return static_cast<ColorQuad*>(row(owner, y)); }
  std::uint8_t* Cells(std::int32_t y) const { return static_cast<std::uint8_t*>(row(owner, y)); }
};

}  // namespace bmptrace
