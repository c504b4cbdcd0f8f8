// 16-bit pixels through channel masks. Not written yet: reading leaves every
// pixel white, writing fails.
#include "bitmap/bitmap_image.h"

namespace bmptrace {

ChannelMasks BitmapImage::ReadMasks16(platform::File*, bool) const { return ChannelMasks{0x7C00, 0x03E0, 0x001F, 10, 5, 0}; }
void BitmapImage::ReadRows16(platform::File*, const ChannelMasks&) {}
bool BitmapImage::WriteMasks16(platform::File*) const { return false; }
bool BitmapImage::WriteRows16(platform::File*) const { return false; }

}  // namespace bmptrace
