// Row codecs of the indexed depths. At 4 and 1 bits several pixels share a
// byte, the leftmost pixel in the highest bits; the low bits of a last byte
// that the row does not fill are ignored on reading and written as 0.
#include "bitmap/row_codecs.h"

namespace bmptrace {

namespace {

// Indices of `bits` bits each (1, 4 or 8), k = 0 the leftmost of its byte.
constexpr unsigned PixelsPerByte(int bits) { return 8u / static_cast<unsigned>(bits); }

constexpr std::uint8_t IndexAt(std::uint8_t byte, int bits, unsigned k) {
  const unsigned shift = 8u - static_cast<unsigned>(bits) * (k + 1);
  const unsigned mask = (1u << bits) - 1u;
  return static_cast<std::uint8_t>((byte >> shift) & mask);
}

template <int kBits>
bool DecodePackedRow(const std::uint8_t* buffer, std::uint64_t bufferSize, ColorQuad* row, std::uint64_t width,
                     const ColorQuad* colours) {
  if (width > PixelsPerByte(kBits) * bufferSize) return false;
  std::uint64_t x = 0;
  for (std::uint64_t i = 0; x < width; ++i) {
    for (unsigned k = 0; k < PixelsPerByte(kBits) && x < width; ++k, ++x) row[x] = colours[IndexAt(buffer[i], kBits, k)];
  }
  return true;
}

template <int kBits>
bool EncodePackedRow(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* buffer,
                     std::uint64_t bufferSize) {
  if (width > PixelsPerByte(kBits) * bufferSize) return false;
  // Neighbouring pixels are often the same colour: its index is kept.
  ColorQuad last = row[0];
  unsigned lastIndex = palette.Nearest(last);
  std::uint64_t x = 0;
  for (std::uint64_t i = 0; x < width; ++i) {
    unsigned byte = 0;
    for (unsigned k = 0; k < PixelsPerByte(kBits) && x < width; ++k, ++x) {
      const ColorQuad pixel = row[x];
      if (pixel.blue != last.blue || pixel.green != last.green || pixel.red != last.red || pixel.alpha != last.alpha) {
        last = pixel;
        lastIndex = palette.Nearest(pixel);
      }
      const unsigned weight = 1u << (8u - static_cast<unsigned>(kBits) * (k + 1));
      byte += weight * lastIndex;
    }
    buffer[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

}  // namespace

bool DecodeRow1(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                const ColorQuad* palette) {
  return DecodePackedRow<1>(bytes, size, row, width, palette);
}
bool DecodeRow4(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                const ColorQuad* palette) {
  return DecodePackedRow<4>(bytes, size, row, width, palette);
}
bool DecodeRow8(const std::uint8_t* bytes, std::uint64_t size, ColorQuad* row, std::uint64_t width,
                const ColorQuad* palette) {
  return DecodePackedRow<8>(bytes, size, row, width, palette);
}
bool EncodeRow1(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                std::uint64_t size) {
  return EncodePackedRow<1>(row, width, palette, bytes, size);
}
bool EncodeRow4(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                std::uint64_t size) {
  return EncodePackedRow<4>(row, width, palette, bytes, size);
}
bool EncodeRow8(const ColorQuad* row, std::uint64_t width, PaletteSearch& palette, std::uint8_t* bytes,
                std::uint64_t size) {
  return EncodePackedRow<8>(row, width, palette, bytes, size);
}

}  // namespace bmptrace
