// The tests' generated pictures and the golden list's hash, for the
// JavaScript tests: the same recipes, bytes and hash as the native tests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fnv1a.h"
#include "support/random_pictures.h"

namespace {

const std::vector<bmptrace::testing::PictureRecipe>& Recipes() {
  static const std::vector<bmptrace::testing::PictureRecipe> recipes = bmptrace::testing::GeneratedRecipes();
  return recipes;
}

}  // namespace

#define PICTURES_EXPORT extern "C" __attribute__((used, visibility("default")))

PICTURES_EXPORT int pictures_count() { return static_cast<int>(Recipes().size()); }

// The name of picture `index` in the golden list; valid until the next call.
PICTURES_EXPORT const char* pictures_name(int index) {
  static std::string name;
  name = Recipes().at(static_cast<std::size_t>(index)).name();
  return name.c_str();
}

// The BMP file of picture `index` (released with free), its size in *size.
PICTURES_EXPORT std::uint8_t* pictures_make(int index, std::uint32_t* size) {
  const bmptrace::testing::Bytes bytes = bmptrace::testing::MakePicture(Recipes().at(static_cast<std::size_t>(index)));
  auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
  *size = static_cast<std::uint32_t>(bytes.size());
  return copy;
}

// The 16 hexadecimal digits of the hash of `size` bytes at `data`; valid until the next call.
PICTURES_EXPORT const char* pictures_hash(const std::uint8_t* data, std::uint32_t size) {
  static std::string text;
  text = bmptrace::testing::HashText(bmptrace::testing::Bytes(data, data + size));
  return text.c_str();
}
