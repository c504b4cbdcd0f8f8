#include "bitmap/bitmap_image.h"
#include "bitmap/stored_size.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

void Report(FileFailure* failure, const FileFailure& what) {
  if (failure != nullptr) *failure = what;
}

}  // namespace

std::int32_t LoadIntensity(const char* path, FileFailure* failure, StageForm form) {
  BitmapImage image;
  if (!image.LoadFromFile(path)) {
    Report(failure, image.LastFileFailure());
    return 1;
  }
  const std::uint32_t width = static_cast<std::uint32_t>(image.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(image.Height());

  // A picture whose edge drawing could not be stored as a BMP file is not
  // traced at all: the work could only end in a failed write.
  if (!FitsInBmpFile(image.Width(), image.Height(), image.BitDepth())) {
    Report(failure, FileFailure{FileProblem::kPictureTooLarge, 0, 0});
    return 1;
  }
  TraceState& state = traceState;
  if (!state.intensity.Create(width, height) || !state.direction.Create(width, height) ||
      !state.magnitude.Create(width, height)) {
    ReleasePlanes();
    Report(failure, FileFailure{FileProblem::kOutOfMemory, 0, 0});
    return 1;
  }
  state.width = width;
  state.height = height;
  state.sourceBitDepth = static_cast<std::int8_t>(image.BitDepth());

  form == StageForm::kReference ? FillIntensityReference(image) : FillIntensityFast(image);
  return 0;
}

}  // namespace bmptrace
