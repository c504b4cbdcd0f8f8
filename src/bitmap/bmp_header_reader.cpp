/*
 * Turns the start of a BMP stream into a checked description of where its palette, masks and
 * pixels lie. The three functions run in order over one BmpHeader: the first fills it from the
 * file, the second accepts or refuses it, and the third computes the layout. Only the first
 * touches the file, so the skips the layout asks for count from just after the 54 header bytes.
 */
#include "bitmap/bmp_header_reader.h"

#include <algorithm>

#include "bitmap/safe_read.h"

namespace bmptrace {

HeaderRead ReadBmpHeader(platform::File* file, BmpHeader& header) {
  BitmapFileHeader& fileHeader = header.file;
  BitmapInfoHeader& info = header.info;
  bool complete = ReadField(file, fileHeader.bfType);
  if (fileHeader.bfType != kBmpSignature) return HeaderRead::kNotBmp;
  // The read stands left of && so that an earlier failure cannot short-circuit it.
  auto read = [&](auto& field) { complete = ReadField(file, field) && complete; };
  read(fileHeader.bfSize);
  read(fileHeader.bfReserved1);
  read(fileHeader.bfReserved2);
  read(fileHeader.bfOffBits);
  read(info.biSize);
  read(info.biWidth);
  read(info.biHeight);
  read(info.biPlanes);
  read(info.biBitCount);
  read(info.biCompression);
  read(info.biSizeImage);
  read(info.biXPelsPerMeter);
  read(info.biYPelsPerMeter);
  read(info.biClrUsed);
  read(info.biClrImportant);
  return complete ? HeaderRead::kComplete : HeaderRead::kCutShort;
}

Problem CheckBmpHeader(const BmpHeader& header, std::int64_t& value) {
  const BitmapInfoHeader& info = header.info;
  value = 0;
  if (info.biCompression != kCompressionRgb && info.biCompression != kCompressionBitFields) {
    // An OS/2 1.x header is 12 bytes long, with 16-bit sizes and no
    // compression field: what is read as one comes from the palette. Such a
    // file is refused for that, and the reason names the format.
    value = info.biSize == 12 ? kOs2CoreHeader : info.biCompression;
    return Problem::kUnsupportedCompression;
  }
  if (info.biCompression == kCompressionBitFields && info.biBitCount != 16) {
    value = info.biBitCount;
    return Problem::kBitFieldsNotSixteenBits;
  }
  if (FindDepthFormat(info.biBitCount) == nullptr) {
    value = info.biBitCount;
    return Problem::kUnsupportedBitCount;
  }
  const std::int32_t width = AsSigned(info.biWidth);
  const std::int32_t height = AsSigned(info.biHeight);
  // A stored height of 4294966816 reads as -480 and is reported as that value with kTopDown.
  value = width <= 0 ? width : height;
  if (width <= 0) return Problem::kInvalidWidth;
  if (height < 0) return Problem::kTopDown;
  if (height == 0) return Problem::kInvalidHeight;
  value = 0;
  return Problem::kNone;
}

// The format is used without a null test, so the header must have passed CheckBmpHeader first.
BmpLayout LayOutBmp(const BmpHeader& header) {
  const BitmapInfoHeader& info = header.info;
  BmpLayout layout;
  layout.format = FindDepthFormat(info.biBitCount);
  layout.width = AsSigned(info.biWidth);
  layout.height = AsSigned(info.biHeight);
  const std::int64_t offBits = AsSigned(header.file.bfOffBits);
  std::int64_t gap = offBits - kHeadersBytes;
  if (layout.format->paletteEntries > 0) {
    std::int64_t paletteStart = kHeadersBytes;
    // Formed in 64 bits, so a huge biSize cannot wrap round and pass the test below.
    const std::int64_t headerEnd = 14 + static_cast<std::int64_t>(info.biSize);
    if (info.biSize > kInfoHeaderBytes && headerEnd <= offBits) {
      layout.headerTail = info.biSize - kInfoHeaderBytes;
      paletteStart = headerEnd;
    }
    // At 8 bits with a 40-byte header, bfOffBits 1078 gives (1078 - 54) / 4 = 256 entries and gap
    // 0; bfOffBits 118 gives 16 entries and a gap of -960, which becomes 0 below.
    layout.paletteEntries = std::clamp<std::int64_t>((offBits - paletteStart) / 4, 0, layout.format->paletteEntries);
    gap = offBits - paletteStart - 4 * static_cast<std::int64_t>(layout.format->paletteEntries);
  } else if (layout.format->masked && info.biCompression == kCompressionBitFields) {
    gap -= kMaskBlockBytes;
  }
  // An accepted header has compression 0 or 3, so anything but 0 means masks.
  layout.masksPresent = layout.format->masked && info.biCompression != kCompressionRgb;
  layout.gap = gap < 0 ? 0 : static_cast<std::uint64_t>(gap);
  return layout;
}

}  // namespace bmptrace
