#include "bitmap/bitmap_image.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

Failure Store(TraceState& state, BitmapImage& image) {
  if (state.outputPath != nullptr) return image.SaveToFile(state.outputPath, state.outputOptions);
  MemoryOutput& memory = state.outputMemory;
  return image.SaveToMemory(memory.bytes, memory.capacity, memory.written);
}

}  // namespace

Failure SaveEdgeImage(TraceState& state, StageForm form) {
  BitmapImage image;
  image.ChangeBitDepth(static_cast<std::int32_t>(state.sourceBitDepth));
  if (form == StageForm::kFast) {
    // The writer stores the intensity plane's rows as grey pixels: no grid
    // of colours to allocate. Then the plane goes, as the fast form leaves
    // no plane.
    image.HoldGreyRows(IntensityRows(state), static_cast<std::int32_t>(state.width),
                       static_cast<std::int32_t>(state.height));
    image.SetRowRunner(TraceRowRunner(state));
    const Failure stored = Store(state, image);
    state.intensity.Release();
    return stored;
  }
  // A picture that could not take its size would be written as 1 × 1: nothing
  // is written instead.
  if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
    return Fail(Problem::kOutOfMemory);
  }
  DrawIntensityReference(state, image);
  return Store(state, image);
}

}  // namespace bmptrace
