// Helpers for whole traces: wide paths for BMPTrace and decoded outputs.
#pragma once

#include <string>

#include "bitmap/bitmap_image.h"

namespace bmptrace::testing {

// The UTF-16 form of a UTF-8 path.
std::u16string Wide(const std::string& utf8);

// Loads a BMP file that the test expects to be readable.
void LoadOrFail(BitmapImage& image, const std::string& path);

}  // namespace bmptrace::testing
