// A deterministic photographic test picture of any size: the benchmark's
// photographs laid side by side at their native resolution in bands as high
// as the lowest of them, each tile chosen, mirrored or not and cut from its
// photograph by a fixed pseudo-random sequence. No tile is scaled, so the picture has the detail of a photograph
// at every size.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_image.h"

// Fills `mosaic` with a 24-bit picture of width × height; false when a
// photograph cannot be read or memory runs out.
bool BuildMosaic(std::int32_t width, std::int32_t height, bmptrace::BitmapImage& mosaic);
