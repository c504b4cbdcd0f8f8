// SaveToFile: the BMP writer. It always writes a 40-byte information header
// and bottom-up rows; at 16 bits a BI_BITFIELDS file with 5-6-5 masks.
#include <cstring>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_geometry.h"
#include "bitmap/stored_size.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

// Writes little-endian fields and remembers whether every write was complete.
class FieldWriter {
 public:
  explicit FieldWriter(platform::File* file) : file_(file) {}
  void Write16(std::uint32_t value) { Put(value, 2); }
  void Write32(std::uint32_t value) { Put(value, 4); }
  void WriteBytes(const void* bytes, std::size_t count) {
    complete_ = platform::WriteFile(bytes, count, 1, file_) == 1 && complete_;
  }
  bool complete() const { return complete_; }

 private:
  void Put(std::uint32_t value, std::size_t count) {
    std::uint8_t bytes[4];
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    WriteBytes(bytes, count);
  }
  platform::File* file_;
  bool complete_ = true;
};

}  // namespace

bool BitmapImage::SaveToFile(const char* path) {
  lastFailure = FileFailure{};
  auto fail = [&](FileProblem problem, int systemError) {
    lastFailure.problem = problem;
    lastFailure.systemError = systemError;
    return false;
  };
  const DepthFormat* format = FindDepthFormat(bitDepth);
  if (format == nullptr) return fail(FileProblem::kCannotWrite, 0);

  // Every size of the file must fit the 32-bit fields that hold it; a larger
  // picture cannot be stored as a BMP file, and no file is created for it.
  if (!FitsInBmpFile(width, height, bitDepth)) return fail(FileProblem::kPictureTooLarge, 0);
  const std::uint64_t rowSize = RowSize(width, bitDepth);
  const std::uint64_t paletteBytes = StoredPaletteBytes(*format);
  const std::uint64_t pixelBytes = rowSize * static_cast<std::uint64_t>(height);
  const std::uint64_t fileSize = kHeadersBytes + paletteBytes + pixelBytes;

  // The row buffer is taken before the file is created, so that running out of
  // memory leaves no file behind either.
  std::uint8_t* row = nullptr;
  if (!format->masked) {
    row = static_cast<std::uint8_t*>(platform::Allocate(rowSize));
    if (row == nullptr) return fail(FileProblem::kOutOfMemory, 0);
    std::memset(row, 0, static_cast<std::size_t>(rowSize));  // padding bytes stay 0 in every row
  }

  platform::File* file = platform::OpenFile(path, "wb");
  if (file == nullptr) {
    const int error = platform::LastSystemError();
    platform::Release(row);
    return fail(FileProblem::kCannotWrite, error);
  }

  FieldWriter out(file);
  out.Write16(kBmpSignature);
  out.Write32(static_cast<std::uint32_t>(fileSize));
  out.Write16(0);
  out.Write16(0);
  out.Write32(static_cast<std::uint32_t>(kHeadersBytes + paletteBytes));
  out.Write32(kInfoHeaderBytes);
  out.Write32(static_cast<std::uint32_t>(width));
  out.Write32(static_cast<std::uint32_t>(height));
  out.Write16(1);
  out.Write16(static_cast<std::uint32_t>(bitDepth));
  out.Write32(format->masked ? kCompressionBitFields : kCompressionRgb);
  out.Write32(static_cast<std::uint32_t>(pixelBytes));
  out.Write32(static_cast<std::uint32_t>(xPixelsPerMeter == 0 ? kDefaultPixelsPerMeter : xPixelsPerMeter));
  out.Write32(static_cast<std::uint32_t>(yPixelsPerMeter == 0 ? kDefaultPixelsPerMeter : yPixelsPerMeter));
  out.Write32(0);
  out.Write32(0);

  bool complete = out.complete();
  if (format->masked) {
    complete = WriteMasks16(file) && complete;
    complete = complete && WriteRows16(file);
  } else {
    if (format->paletteEntries > 0) {
      if (palette == nullptr) {
        palette = paletteStorage;
        BuildStandardPalette();
      }
      for (std::int32_t i = 0; i < format->paletteEntries; ++i) out.WriteBytes(&palette[i], sizeof(ColorQuad));
      complete = out.complete() && complete;
    }
    for (std::int32_t y = height - 1; y >= 0 && complete; --y) {
      complete = (this->*format->encodeRow)(row, rowSize, y) &&
                 platform::WriteFile(row, 1, static_cast<std::size_t>(rowSize), file) == rowSize;
    }
    platform::Release(row);
  }

  complete = complete && platform::FlushFile(file);
  if (!complete) {
    const int error = platform::LastSystemError();
    platform::DiscardFile(file, path);  // a cut file must not pass for a picture
    return fail(FileProblem::kCannotWrite, error);
  }
  if (!platform::CloseFile(file)) return fail(FileProblem::kCannotWrite, platform::LastSystemError());
  return true;
}

}  // namespace bmptrace
