#include "bitmap/bitmap_image.h"
#include "trace/trace_state.h"

namespace bmptrace {

void SaveEdgeImage(FileFailure* failure) {
  const TraceState& state = traceState;
  BitmapImage image;
  image.ChangeBitDepth(static_cast<std::int32_t>(state.sourceBitDepth));
  // A picture that could not take its size would be written as 1 × 1: nothing
  // is written instead.
  if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
    if (failure != nullptr) *failure = FileFailure{FileProblem::kOutOfMemory, 0, 0};
    return;
  }
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(state.intensity.At(x, y) & 0xFF);
      ColorQuad& pixel = image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      pixel.red = v;
      pixel.green = v;
      pixel.blue = v;
    }
  }
  if (!image.SaveToFile(state.outputPath) && failure != nullptr) *failure = image.LastFileFailure();
}

}  // namespace bmptrace
