/*
 * Finds the row codecs and palette size of a bit depth by a linear search of a constant table.
 */
#include "bitmap/depth_formats.h"

namespace bmptrace {

namespace {

// The 16-bit entry has null codecs, so test masked before calling one.
const DepthFormat kFormats[] = {
    {1, 2, false, DecodeRow1, EncodeRow1},
    {4, 16, false, DecodeRow4, EncodeRow4},
    {8, 256, false, DecodeRow8, EncodeRow8},
    {16, 0, true, nullptr, nullptr},
    {24, 0, false, DecodeRow24, EncodeRow24},
    {32, 0, false, DecodeRow32, EncodeRow32},
};

}  // namespace

const DepthFormat* FindDepthFormat(std::int64_t bitDepth) {
  for (const DepthFormat& format : kFormats) {
    if (format.bitDepth == bitDepth) return &format;
  }
  return nullptr;
}

}  // namespace bmptrace
