/*
 * Fills a caller's array with the fixed colours of one indexed depth. The 16- and 256-colour
 * helpers compute a regular pattern first and then overwrite the entries that depart from it, so
 * those two steps cannot change places. Other depths leave the array untouched.
 */
#include "bitmap/standard_palettes.h"

namespace bmptrace {

namespace {

// Entries 0–7 carry 128 in the channels named by the bits of the entry number
// (bit 0 red, bit 1 green, bit 2 blue); entries 9–15 the same with 255; entry 8
// is light grey.
void FillSixteen(ColorQuad* entries) {
  for (int n = 0; n < 16; ++n) {
    const std::uint8_t level = n < 8 ? 128 : 255;
    const int bits = n < 8 ? n : n - 8;
    entries[n] = Rgb((bits & 1) ? level : 0, (bits & 2) ? level : 0, (bits & 4) ? level : 0);
  }
  // The loop made this entry black, as its bits are 8 - 8 = 0.
  entries[8] = Rgb(192, 192, 192);
}

void FillTwoHundredFiftySix(ColorQuad* entries) {
  for (int n = 0; n < 256; ++n) {
    // Red changes with each entry, green every 8 and blue every 64: entry 75 becomes (32 × 3, 32 ×
    // 1, 64 × 1) = (96, 32, 64).
    entries[n] = Rgb(static_cast<std::uint8_t>(32 * (n % 8)), static_cast<std::uint8_t>(32 * ((n / 8) % 8)),
                     static_cast<std::uint8_t>(64 * (n / 64)));
  }
  static const struct {
    int entry;
    ColorQuad color;
  } kFixed[] = {
      {0, Rgb(0, 0, 0)},         {1, Rgb(128, 0, 0)},       {2, Rgb(0, 128, 0)},
      {3, Rgb(128, 128, 0)},     {4, Rgb(0, 0, 128)},       {5, Rgb(128, 0, 128)},
      {6, Rgb(0, 128, 128)},     {7, Rgb(192, 192, 192)},   {8, Rgb(192, 220, 192)},
      {9, Rgb(166, 202, 240)},   {246, Rgb(255, 251, 240)}, {247, Rgb(160, 160, 164)},
      {248, Rgb(128, 128, 128)}, {249, Rgb(255, 0, 0)},     {250, Rgb(0, 255, 0)},
      {251, Rgb(255, 255, 0)},   {252, Rgb(0, 0, 255)},     {253, Rgb(255, 0, 255)},
      {254, Rgb(0, 255, 255)},   {255, Rgb(255, 255, 255)},
  };
  // Entries 10 to 245 keep their computed colours.
  for (const auto& fixed : kFixed) entries[fixed.entry] = fixed.color;
}

}  // namespace

void FillStandardPalette(std::int32_t depth, ColorQuad* entries) {
  switch (depth) {
    case 1:
      entries[0] = Rgb(0, 0, 0);
      entries[1] = Rgb(255, 255, 255);
      break;
    case 4: FillSixteen(entries); break;
    case 8: FillTwoHundredFiftySix(entries); break;
    default: break;
  }
}

}  // namespace bmptrace
