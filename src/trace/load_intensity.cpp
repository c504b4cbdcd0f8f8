#include "bitmap/bitmap_image.h"
#include "bitmap/stored_size.h"
#include "platform/memory.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

void Report(FileFailure* failure, const FileFailure& what) {
  if (failure != nullptr) *failure = what;
}

// The most memory a trace of this picture holds at once: while the edge
// drawing is written, its pixel grid (none for a single pixel), the three
// planes (with their row padding) and the writer's row buffer (none at 16
// bits, written pixel by pixel).
std::uint64_t TracePeakBytes(std::int32_t width, std::int32_t height, std::int32_t depth) {
  const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t gridBytes = cells > 1 ? 4 * cells : 0;
  const std::uint64_t planeCells = PlaneStride(static_cast<std::uint32_t>(width)) * static_cast<std::uint64_t>(height);
  const std::uint64_t rowBytes = depth == 16 ? 0 : RowSize(width, depth);
  return gridBytes + 12 * planeCells + rowBytes;
}

// Refuses, from the header alone and before a pixel is allocated, a picture
// whose trace could never finish: its edge drawing would not fit a BMP file,
// or the trace would run out of memory at the latest when writing it. Either
// way the trace would end without output, only later and after touching up to
// gigabytes of memory.
FileProblem CheckTraceSize(std::int32_t width, std::int32_t height, std::int32_t depth) {
  // A storable picture has at most 2^35 pixels, so the peak cannot overflow.
  if (!FitsInBmpFile(width, height, depth)) return FileProblem::kPictureTooLarge;
  if (!platform::CouldHold(TracePeakBytes(width, height, depth))) return FileProblem::kOutOfMemory;
  return FileProblem::kNone;
}

}  // namespace

std::int32_t LoadIntensity(const char* path, FileFailure* failure, StageForm form) {
  BitmapImage image;
  if (!image.LoadFromFile(path, CheckTraceSize)) {
    Report(failure, image.LastFileFailure());
    return 1;
  }
  const std::uint32_t width = static_cast<std::uint32_t>(image.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(image.Height());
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
