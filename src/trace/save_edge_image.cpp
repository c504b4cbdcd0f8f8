#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_encoder.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

Failure Store(const EncodedPicture& picture, EdgeOutput& output, const RowRunner& runner) {
  if (output.sink != nullptr) return EncodeBmp(picture, *output.sink, runner);
  MemoryOutput& memory = output.memory;
  return EncodeBmpToMemory(picture, memory.bytes, memory.capacity, memory.written, runner);
}

// The literal form: the intensity drawn into a picture of colours, pixel by
// pixel, and that picture stored. A frame of its own: the fast form has no
// picture on its stack.
__attribute__((noinline)) Failure SaveDrawnImage(const TraceState& state, EdgeOutput& output) {
  BitmapImage image;
  image.ChangeBitDepth(static_cast<std::int32_t>(state.sourceBitDepth));
  // A picture that could not take its size would be written as 1 × 1: nothing
  // is written instead.
  if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
    return Fail(Problem::kOutOfMemory);
  }
  DrawIntensityReference(state, image);
  if (output.sink != nullptr) return image.SaveTo(*output.sink);
  MemoryOutput& memory = output.memory;
  return image.SaveToMemory(memory.bytes, memory.capacity, memory.written);
}

}  // namespace

Failure SaveEdgeImage(TraceState& state, EdgeOutput& output, StageForm form, bool placed) {
  if (form == StageForm::kFast) {
    // The encoder stores the intensity plane's rows as grey pixels (with
    // the standard palette at 1, 4 and 8 bits): no grid of colours to
    // allocate. Then the plane goes, as the fast form leaves no plane.
    EncodedPicture greys;
    greys.bitDepth = static_cast<std::int32_t>(state.sourceBitDepth);
    greys.width = static_cast<std::int32_t>(state.width);
    greys.height = static_cast<std::int32_t>(state.height);
    greys.greys = IntensityRows(state);
    greys.rowsInPlace = placed;
    const Failure stored = Store(greys, output, TraceRowRunner(state));
    state.intensity.Release();
    return stored;
  }
  return SaveDrawnImage(state, output);
}

}  // namespace bmptrace
