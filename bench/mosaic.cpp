/*
 * Loads all the photographs into memory, then fills the picture in bands from the top and in tiles
 * from the left. One generator with a fixed seed is drawn three times for each tile: photograph,
 * mirroring, first row. The order of these draws and of the list decides the picture, so changing
 * either changes the benchmark's input.
 */
#include "mosaic.h"

#include <memory>

namespace {

const char* const kPhotographs[] = {
    BMPTRACE_BENCH_DATA "/astronaut-pil-24.bmp",
    BMPTRACE_BENCH_DATA "/camera-im-24.bmp",
    BMPTRACE_SOURCE_DIR "/examples/chelsea.bmp",
    BMPTRACE_SOURCE_DIR "/tests/data/photos/astronaut301x217-im-24.bmp",
};
constexpr int kCount = sizeof kPhotographs / sizeof kPhotographs[0];

}  // namespace

bool BuildMosaic(std::int32_t width, std::int32_t height, bmptrace::BitmapImage& mosaic) {
  std::unique_ptr<bmptrace::BitmapImage> photos[kCount];
  for (int i = 0; i < kCount; ++i) {
    photos[i] = std::make_unique<bmptrace::BitmapImage>();
    if (!photos[i]->LoadFromFile(kPhotographs[i]).ok()) return false;
  }
  mosaic.ChangeBitDepth(24);
  if (!mosaic.Resize(width, height)) return false;
  std::uint32_t seed = 12345;
  auto next = [&] {
    // The unsigned product wraps modulo 2^32, and the upper half is returned because the low bits
    // of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Every row of tiles is as high as the lowest photograph; a taller one
  // gives a band of its rows from a chosen offset.
  std::int32_t band = photos[0]->Height();
  for (const auto& photo : photos) band = photo->Height() < band ? photo->Height() : band;
  for (std::int32_t top = 0; top < height; top += band) {
    for (std::int32_t left = 0; left < width;) {
      const bmptrace::BitmapImage& photo = *photos[next() % kCount];
      const bool mirrored = next() % 2 == 1;
      // A photograph of 300 rows with a band of 217 has 84 offsets, 0 to 83, so offset + y stays
      // below its height.
      const std::int32_t offset = static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(photo.Height() - band + 1));
      for (std::int32_t y = 0; y < band && top + y < height; ++y) {
        const bmptrace::ColorQuad* from = photo.Row(offset + y);
        bmptrace::ColorQuad* to = mosaic.Row(top + y);
        for (std::int32_t x = 0; x < photo.Width() && left + x < width; ++x) {
          to[left + x] = from[mirrored ? photo.Width() - 1 - x : x];
        }
      }
      left += photo.Width();
    }
  }
  return true;
}
