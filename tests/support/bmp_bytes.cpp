/*
 * Serialises header fields and pixels by appending little-endian bytes to a growing vector, and
 * reads 16-bit and 32-bit fields back from an offset. HeaderBytes lays the fields down in file
 * order and checks none of them. Rgb24File puts such a header before the rows and adds the row
 * padding itself.
 */
#include "support/bmp_bytes.h"

namespace bmptrace::testing {

void Append16(Bytes& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32(Bytes& bytes, std::uint32_t value) {
  // Shifting makes the order independent of the host: 54 is stored as the bytes 54, 0, 0, 0.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendColor(Bytes& bytes, const ColorQuad& color) {
  bytes.insert(bytes.end(), {color.blue, color.green, color.red, color.alpha});
}

void AppendZeros(Bytes& bytes, std::size_t count) { bytes.insert(bytes.end(), count, 0); }

Bytes HeaderBytes(const BmpFields& f) {
  Bytes bytes;
  Append16(bytes, f.bfType);
  Append32(bytes, f.bfSize);
  Append16(bytes, f.bfReserved1);
  Append16(bytes, f.bfReserved2);
  Append32(bytes, f.bfOffBits);
  Append32(bytes, f.biSize);
  Append32(bytes, static_cast<std::uint32_t>(f.biWidth));
  Append32(bytes, static_cast<std::uint32_t>(f.biHeight));
  Append16(bytes, f.biPlanes);
  Append16(bytes, f.biBitCount);
  Append32(bytes, f.biCompression);
  Append32(bytes, f.biSizeImage);
  Append32(bytes, static_cast<std::uint32_t>(f.biXPelsPerMeter));
  Append32(bytes, static_cast<std::uint32_t>(f.biYPelsPerMeter));
  Append32(bytes, f.biClrUsed);
  Append32(bytes, f.biClrImportant);
  return bytes;
}

std::uint32_t Read16(const Bytes& bytes, std::size_t offset) {
  // at() throws std::out_of_range when the field runs past the end.
  return static_cast<std::uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::uint32_t Read32(const Bytes& bytes, std::size_t offset) {
  return Read16(bytes, offset) | Read16(bytes, offset + 2) << 16;
}

Bytes Rgb24File(const std::vector<std::vector<ColorQuad>>& rows) {
  BmpFields fields;
  fields.biHeight = static_cast<std::int32_t>(rows.size());
  // The first row sets the width for the whole file; at(0) throws when there are no rows.
  fields.biWidth = static_cast<std::int32_t>(rows.at(0).size());
  Bytes bytes = HeaderBytes(fields);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const ColorQuad& c : *row) bytes.insert(bytes.end(), {c.blue, c.green, c.red});
    // The outer % 4 turns a padding of 4 into 0. Three pixels take 9 bytes and get 3 more; four
    // take 12 and get none.
    AppendZeros(bytes, (4 - (3 * row->size()) % 4) % 4);
  }
  return bytes;
}

}  // namespace bmptrace::testing
