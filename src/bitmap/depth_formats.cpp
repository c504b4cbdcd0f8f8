#include "bitmap/depth_formats.h"

namespace bmptrace {

namespace {

const DepthFormat kFormats[] = {
    {1, 2, false, &BitmapImage::DecodeRow1, &BitmapImage::EncodeRow1},
    {4, 16, false, &BitmapImage::DecodeRow4, &BitmapImage::EncodeRow4},
    {8, 256, false, &BitmapImage::DecodeRow8, &BitmapImage::EncodeRow8},
    {16, 0, true, nullptr, nullptr},
    {24, 0, false, &BitmapImage::DecodeRow24, &BitmapImage::EncodeRow24},
    {32, 0, false, &BitmapImage::DecodeRow32, &BitmapImage::EncodeRow32},
};

}  // namespace

const DepthFormat* FindDepthFormat(std::int64_t bitDepth) {
  for (const DepthFormat& format : kFormats) {
    if (format.bitDepth == bitDepth) return &format;
  }
  return nullptr;
}

}  // namespace bmptrace
