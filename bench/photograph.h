// A photograph at any size: the benchmark's 512 × 512 astronaut photograph
// scaled up by bilinear interpolation in whole numbers, so that the picture
// has the wide smooth areas of a photograph of many megapixels (sky, skin,
// cloth), where neighbouring windows of the smoothing often hold equal
// values.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_image.h"

// Fills `picture` with a 24-bit picture of width × height; false when the
// photograph cannot be read or memory runs out.
bool BuildPhotograph(std::int32_t width, std::int32_t height, bmptrace::BitmapImage& picture);
