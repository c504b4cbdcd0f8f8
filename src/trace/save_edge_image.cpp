#include "bitmap/bitmap_image.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

void SaveEdgeImage(FileFailure* failure, StageForm form) {
  const TraceState& state = traceState;
  BitmapImage image;
  image.ChangeBitDepth(static_cast<std::int32_t>(state.sourceBitDepth));
  if (form == StageForm::kFast && static_cast<std::uint64_t>(state.width) * state.height > 1) {
    // The intensity plane becomes the picture's grid in place: nothing to allocate.
    DrawIntensityInPlace(image);
    if (!image.SaveToFile(state.outputPath) && failure != nullptr) *failure = image.LastFileFailure();
    return;
  }
  // A picture that could not take its size would be written as 1 × 1: nothing
  // is written instead.
  if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
    if (failure != nullptr) *failure = FileFailure{FileProblem::kOutOfMemory, 0, 0};
    return;
  }
  form == StageForm::kReference ? DrawIntensityReference(image) : DrawIntensityFast(image);
  if (!image.SaveToFile(state.outputPath) && failure != nullptr) *failure = image.LastFileFailure();
}

}  // namespace bmptrace
