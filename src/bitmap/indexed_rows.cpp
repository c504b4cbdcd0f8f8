// Row codecs of the indexed depths. At 4 and 1 bits several pixels share a
// byte, the leftmost pixel in the highest bits; the low bits of a last byte
// that the row does not fill are ignored on reading and written as 0.
#include "bitmap/bitmap_image.h"

namespace bmptrace {

namespace {

// Indices of `bits` bits each (1, 4 or 8), k = 0 the leftmost of its byte.
constexpr unsigned PixelsPerByte(int bits) { return 8u / static_cast<unsigned>(bits); }

constexpr std::uint8_t IndexAt(std::uint8_t byte, int bits, unsigned k) {
  const unsigned shift = 8u - static_cast<unsigned>(bits) * (k + 1);
  const unsigned mask = (1u << bits) - 1u;
  return static_cast<std::uint8_t>((byte >> shift) & mask);
}

}  // namespace

template <int kBits>
static bool DecodePackedRow(BitmapImage& image, const std::uint8_t* buffer, std::uint64_t bufferSize,
                            std::int32_t y) {
  const std::uint64_t width = static_cast<std::uint64_t>(image.Width());
  if (width > PixelsPerByte(kBits) * bufferSize) return false;
  // The colour of every index, looked up once for the row.
  ColorQuad colours[1u << kBits];
  for (unsigned index = 0; index < (1u << kBits); ++index) colours[index] = image.PaletteColor(static_cast<std::int32_t>(index));
  ColorQuad* row = image.Row(y);
  std::uint64_t x = 0;
  for (std::uint64_t i = 0; x < width; ++i) {
    for (unsigned k = 0; k < PixelsPerByte(kBits) && x < width; ++k, ++x) row[x] = colours[IndexAt(buffer[i], kBits, k)];
  }
  return true;
}

template <int kBits>
static bool EncodePackedRow(const BitmapImage& image, std::uint8_t* buffer, std::uint64_t bufferSize,
                            std::int32_t y) {
  const std::uint64_t width = static_cast<std::uint64_t>(image.Width());
  if (width > PixelsPerByte(kBits) * bufferSize) return false;
  const ColorQuad* row = image.Row(y);
  // Neighbouring pixels are often the same colour: its index is kept.
  ColorQuad last = row[0];
  unsigned lastIndex = image.NearestPaletteIndex(last);
  std::uint64_t x = 0;
  for (std::uint64_t i = 0; x < width; ++i) {
    unsigned byte = 0;
    for (unsigned k = 0; k < PixelsPerByte(kBits) && x < width; ++k, ++x) {
      const ColorQuad pixel = row[x];
      if (pixel.blue != last.blue || pixel.green != last.green || pixel.red != last.red || pixel.alpha != last.alpha) {
        last = pixel;
        lastIndex = image.NearestPaletteIndex(pixel);
      }
      const unsigned weight = 1u << (8u - static_cast<unsigned>(kBits) * (k + 1));
      byte += weight * lastIndex;
    }
    buffer[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

bool BitmapImage::DecodeRow1(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  return DecodePackedRow<1>(*this, buffer, bufferSize, y);
}
bool BitmapImage::DecodeRow4(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  return DecodePackedRow<4>(*this, buffer, bufferSize, y);
}
bool BitmapImage::DecodeRow8(const std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) {
  return DecodePackedRow<8>(*this, buffer, bufferSize, y);
}
bool BitmapImage::EncodeRow1(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  return EncodePackedRow<1>(*this, buffer, bufferSize, y);
}
bool BitmapImage::EncodeRow4(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  return EncodePackedRow<4>(*this, buffer, bufferSize, y);
}
bool BitmapImage::EncodeRow8(std::uint8_t* buffer, std::uint64_t bufferSize, std::int32_t y) const {
  return EncodePackedRow<8>(*this, buffer, bufferSize, y);
}

}  // namespace bmptrace
