// Pictures made from a fixed seed, the same bytes on every machine: every
// depth the reader takes (16 bits with and without masks), sizes from 1 × 1
// up, content of flat regions, soft gradients and noise so that every stage
// of a trace has work to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_bytes.h"

namespace bmptrace::testing {

struct PictureRecipe {
  int depth;            // 1, 4, 8, 16, 24 or 32
  bool masks565;        // 16 bits: bit-field masks 5-6-5 instead of the 5-5-5 default
  int width, height;
  std::uint64_t seed;
  std::string name() const;  // e.g. "random-d16m565-31x17-s7.bmp"
};

// The fixed set of generated pictures.
std::vector<PictureRecipe> GeneratedRecipes();

// The BMP file of a recipe.
Bytes MakePicture(const PictureRecipe& recipe);

}  // namespace bmptrace::testing
