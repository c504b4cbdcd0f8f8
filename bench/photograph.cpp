/*
 * Loads one fixed photograph and resamples it to the requested size in integer arithmetic. Taps
 * works out the source cell and blend weight for each output column and row beforehand, and the
 * pixel loop then mixes four neighbouring source pixels per channel from those tables.
 */
#include "photograph.h"

#include <vector>

namespace {

// Where output coordinate `at` of `to` falls in the `from` source cells,
// in 1/256 of a cell: the source cell and the weight of the next one.
struct Tap {
  std::int32_t cell;
  std::int32_t next;  // 0 .. 256
};

// Doubling 512 cells to 1024: output 0 gives 64 - 128 = -64, raised to 0; output 1 gives 192 - 128
// = 64, a quarter of the way from cell 0 to cell 1.
std::vector<Tap> Taps(std::int32_t from, std::int32_t to) {
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  for (std::int32_t at = 0; at < to; ++at) {
    // Centres aligned: source position (at + 0.5) × from / to - 0.5.
    std::int64_t position = ((2 * std::int64_t{at} + 1) * from * 256) / (2 * std::int64_t{to}) - 128;
    if (position < 0) position = 0;
    std::int32_t cell = static_cast<std::int32_t>(position >> 8);
    std::int32_t next = static_cast<std::int32_t>(position & 255);
    // The last cell has no successor, so its weight becomes 0; BuildPhotograph relies on this to
    // keep `lower` inside the photograph.
    if (cell >= from - 1) {
      cell = from - 1;
      next = 0;
    }
    taps[static_cast<std::size_t>(at)] = {cell, next};
  }
  return taps;
}

}  // namespace

bool BuildPhotograph(std::int32_t width, std::int32_t height, bmptrace::BitmapImage& picture) {
  bmptrace::BitmapImage photo;
  if (!photo.LoadFromFile(BMPTRACE_BENCH_DATA "/astronaut-pil-24.bmp").ok()) return false;
  picture.ChangeBitDepth(24);
  if (!picture.Resize(width, height)) return false;
  const std::vector<Tap> across = Taps(photo.Width(), width);
  const std::vector<Tap> down = Taps(photo.Height(), height);
  const std::int32_t last = photo.Width() - 1;
  for (std::int32_t y = 0; y < height; ++y) {
    const Tap row = down[static_cast<std::size_t>(y)];
    const bmptrace::ColorQuad* upper = photo.Row(row.cell);
    const bmptrace::ColorQuad* lower = photo.Row(row.cell + (row.next > 0 ? 1 : 0));
    bmptrace::ColorQuad* to = picture.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const Tap column = across[static_cast<std::size_t>(x)];
      const std::int32_t right = column.cell < last ? column.cell + 1 : column.cell;
      auto mix = [&](std::uint8_t bmptrace::ColorQuad::*channel) {
        const std::int32_t top = upper[column.cell].*channel * (256 - column.next) + upper[right].*channel * column.next;
        const std::int32_t bottom =
            lower[column.cell].*channel * (256 - column.next) + lower[right].*channel * column.next;
        // Both passes carry weights that sum to 256, so the total is scaled by 65536; adding
        // 32768, half of that, rounds to nearest. The largest sum, 255 × 65536 + 32768, fits 32
        // bits.
        return static_cast<std::uint8_t>((top * (256 - row.next) + bottom * row.next + 32768) >> 16);
      };
      to[x].blue = mix(&bmptrace::ColorQuad::blue);
      to[x].green = mix(&bmptrace::ColorQuad::green);
      to[x].red = mix(&bmptrace::ColorQuad::red);
      to[x].alpha = 0;
    }
  }
  return true;
}
