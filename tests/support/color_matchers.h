// Readable comparisons of colours in test failures.
#pragma once

#include <ostream>

#include "bitmap/color_quad.h"

namespace bmptrace {

// SameColor decides both operators, so they stay exact opposites.
inline bool operator==(const ColorQuad& a, const ColorQuad& b) { return SameColor(a, b); }
inline bool operator!=(const ColorQuad& a, const ColorQuad& b) { return !SameColor(a, b); }

// The casts to int print the channels as numbers; 8-bit values would be streamed as characters.
inline void PrintTo(const ColorQuad& c, std::ostream* out) {
  *out << "(r" << int(c.red) << " g" << int(c.green) << " b" << int(c.blue) << " a" << int(c.alpha) << ")";
}

}  // namespace bmptrace
