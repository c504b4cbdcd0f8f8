#include "bitmap/bitmap_image.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

Failure Store(BitmapImage& image, EdgeOutput& output) {
  if (output.sink != nullptr) return image.SaveTo(*output.sink);
  MemoryOutput& memory = output.memory;
  return image.SaveToMemory(memory.bytes, memory.capacity, memory.written);
}

}  // namespace

Failure SaveEdgeImage(TraceState& state, EdgeOutput& output, StageForm form) {
  BitmapImage image;
  image.ChangeBitDepth(static_cast<std::int32_t>(state.sourceBitDepth));
  if (form == StageForm::kFast) {
    // The writer stores the intensity plane's rows as grey pixels: no grid
    // of colours to allocate. Then the plane goes, as the fast form leaves
    // no plane.
    image.HoldGreyRows(IntensityRows(state), static_cast<std::int32_t>(state.width),
                       static_cast<std::int32_t>(state.height));
    image.SetRowRunner(TraceRowRunner(state));
    const Failure stored = Store(image, output);
    state.intensity.Release();
    return stored;
  }
  // A picture that could not take its size would be written as 1 × 1: nothing
  // is written instead.
  if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
    return Fail(Problem::kOutOfMemory);
  }
  DrawIntensityReference(state, image);
  return Store(image, output);
}

}  // namespace bmptrace
