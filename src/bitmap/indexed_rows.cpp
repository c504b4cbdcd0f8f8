// Row codecs of the indexed depths (1, 4 and 8 bits). Not written yet: every
// row stays white on reading, and writing stops at the first row.
#include "bitmap/bitmap_image.h"

namespace bmptrace {

bool BitmapImage::DecodeRow1(const std::uint8_t*, std::uint64_t, std::int32_t) { return false; }
bool BitmapImage::DecodeRow4(const std::uint8_t*, std::uint64_t, std::int32_t) { return false; }
bool BitmapImage::DecodeRow8(const std::uint8_t*, std::uint64_t, std::int32_t) { return false; }
bool BitmapImage::EncodeRow1(std::uint8_t*, std::uint64_t, std::int32_t) const { return false; }
bool BitmapImage::EncodeRow4(std::uint8_t*, std::uint64_t, std::int32_t) const { return false; }
bool BitmapImage::EncodeRow8(std::uint8_t*, std::uint64_t, std::int32_t) const { return false; }

}  // namespace bmptrace
