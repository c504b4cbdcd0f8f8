// The fixed palettes that every 1-, 4- and 8-bit picture written by this
// library carries.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"

namespace bmptrace {

// Writes the 2^depth entries of the standard palette of `depth` (1, 4 or 8)
// into `entries`. Every entry has alpha 0.
void FillStandardPalette(std::int32_t depth, ColorQuad* entries);

}  // namespace bmptrace
