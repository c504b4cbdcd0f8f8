#include <algorithm>
#include <cstring>

#include "bitmap/bitmap_image.h"
#include "bitmap/stored_size.h"
#include "platform/memory.h"
#include "trace/edge_stages.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// LoadIntensityFromImage for a grid whose rows the reader has turned into
// cells already (`cells`, from TraceRowRunner), or still of pixels.
Failure LoadIntensityFromGrid(TraceState& state, BitmapImage& image, StageForm form, bool cells);

// The rows of the magnitude and direction planes of a picture `height` rows
// high in a trace of form `form`.
std::uint32_t MagnitudeRows(std::uint32_t height, StageForm form) {
  return form == StageForm::kFast ? std::min(kMagnitudeRows, height) : height;
}
std::uint32_t DirectionRows(std::uint32_t height, StageForm form) {
  return form == StageForm::kFast ? std::min(kDirectionRows, height) : height;
}

// Whether the fast smoothing will run, and needs its StripRun: it leaves a
// picture narrower or lower than its window as it is.
bool NeedsSmoothingRun(std::int32_t width, std::int32_t height, StageForm form) {
  return form == StageForm::kFast && width >= 5 && height >= 5;
}

// The most memory a trace of this picture holds at once: while the edge
// drawing is written, its pixel grid (none for a single pixel, and none
// beside the planes in the fast form, whose input picture, intensity plane and
// output picture share one block), the three planes (with their row padding)
// and the writer's buffer: at least one stored row (none at 16 bits, written
// through a buffer of its own on the stack), the fast smoothing's ring; the
// writer takes a band of rows only where the memory allows.
std::uint64_t TracePeakBytes(std::int32_t width, std::int32_t height, std::int32_t depth, StageForm form) {
  const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t gridBytes = cells > 1 && form == StageForm::kReference ? 4 * cells : 0;
  const std::uint32_t rows = static_cast<std::uint32_t>(height);
  const std::uint64_t planeRows = static_cast<std::uint64_t>(rows) + MagnitudeRows(rows, form) + DirectionRows(rows, form);
  const std::uint64_t planeBytes = 4 * PlaneStride(static_cast<std::uint32_t>(width)) * planeRows;
  const std::uint64_t rowBytes = depth == 16 ? 0 : RowSize(width, depth);
  const std::uint64_t ringBytes = NeedsSmoothingRun(width, height, form) ? kSmoothingRunBytes : 0;
  return gridBytes + planeBytes + rowBytes + ringBytes;
}

struct Admission {
  const TraceState* state;
  StageForm form;
};

Problem Admit(const void* context, std::int32_t width, std::int32_t height, std::int32_t depth) {
  const Admission& admission = *static_cast<const Admission*>(context);
  return AdmitPicture(*admission.state, width, height, depth, admission.form);
}

}  // namespace

Problem AdmitPicture(const TraceState& state, std::int32_t width, std::int32_t height, std::int32_t depth,
                     StageForm form) {
  // A storable picture has at most 2^35 pixels, so the peak cannot overflow.
  if (!FitsInBmpFile(width, height, depth)) return Problem::kPictureTooLarge;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (state.maxPixels != 0 && pixels > state.maxPixels) return Problem::kTooManyPixels;
  std::uint64_t peak = TracePeakBytes(width, height, depth, form);
  // A trace into memory takes the block of its output as well.
  if (state.outputPath == nullptr && state.outputMemory.bytes == nullptr) peak += StoredFileBytes(width, height, depth);
  if (state.maxMemory != 0 && peak > state.maxMemory) return Problem::kMemoryLimit;
  if (!platform::CouldHold(peak) || !platform::SystemCouldGive(peak)) return Problem::kOutOfMemory;
  return Problem::kNone;
}

Failure LoadIntensity(TraceState& state, const PictureSource& source, StageForm form) {
  BitmapImage image;
  // The fast form turns each row of pixels into a row of cells where it lies.
  if (form == StageForm::kFast) {
    image.SetRowPitch(PlaneStride);
    image.SetRowRunner(TraceRowRunner(state));
  }
  const Admission admission{&state, form};
  const SizeCheck check{Admit, &admission};
  const Failure loaded = source.path != nullptr ? image.LoadFromFile(source.path, check)
                                                : image.LoadFromMemory(source.bytes, source.size, check);
  if (!loaded.ok()) return loaded;
  return LoadIntensityFromGrid(state, image, form, form == StageForm::kFast);
}

Failure LoadIntensityFromImage(TraceState& state, BitmapImage& image, StageForm form) {
  return LoadIntensityFromGrid(state, image, form, false);
}

namespace {

Failure LoadIntensityFromGrid(TraceState& state, BitmapImage& image, StageForm form, bool cells) {
  const bool fast = form == StageForm::kFast;
  const std::uint32_t width = static_cast<std::uint32_t>(image.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(image.Height());
  // The fast form turns the picture's grid into the intensity plane in place,
  // or takes it as the plane when the reader has turned its rows already.
  const bool inPlace = fast && static_cast<std::uint64_t>(width) * height > 1;
  const bool intensity = !inPlace ? state.intensity.Create(width, height)
                         : cells  ? AdoptCellRows(state, image)
                                  : FillIntensityInPlace(state, image);
  const bool ring = NeedsSmoothingRun(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), form);
  if (ring) state.smoothingRun = platform::Allocate(kSmoothingRunBytes);
  if (!intensity || !state.direction.Create(width, DirectionRows(height, form)) ||
      !state.magnitude.Create(width, MagnitudeRows(height, form)) || (ring && state.smoothingRun == nullptr)) {
    ReleasePlanes(state);
    return Fail(Problem::kOutOfMemory);
  }
  state.width = width;
  state.height = height;
  state.sourceBitDepth = static_cast<std::int8_t>(image.BitDepth());

  if (inPlace) return Failure{};
  if (cells) {
    std::memcpy(state.intensity.Row(0), image.Row(0), sizeof(std::int32_t));  // the one pixel, turned by the reader
    return Failure{};
  }
  FillIntensityReference(state, image);
  return Failure{};
}

}  // namespace

}  // namespace bmptrace
