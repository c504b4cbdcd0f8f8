#include <algorithm>
#include <cstring>

#include "bitmap/bitmap_image.h"
#include "bitmap/row_band.h"
#include "bitmap/stored_size.h"
#include "platform/memory.h"
#include "trace/edge_stages.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// The rows of the magnitude and direction planes of a picture `height` rows
// high in a trace of form `form`.
std::uint32_t MagnitudeRows(std::uint32_t height, StageForm form) {
  return form == StageForm::kFast ? SweepMagnitudeRows(height) : height;
}
std::uint32_t DirectionRows(std::uint32_t height, StageForm form) {
  return form == StageForm::kFast ? std::min(kDirectionRows, height) : height;
}

// Whether the fast smoothing will run, and needs its StripRun: it leaves a
// picture narrower or lower than its window as it is.
bool NeedsSmoothingRun(std::int32_t width, std::int32_t height, StageForm form) {
  return form == StageForm::kFast && width >= 5 && height >= 5;
}

// The most memory a trace of this picture holds at once: in the reference
// form, while the edge drawing is written, its pixel grid (none for a single
// pixel; the fast form makes none, reading into the intensity plane and
// writing from it); the three planes (with their row padding); the fast
// smoothing's ring; and the reader's or the writer's buffer, whichever is
// larger: the reader's at least one stored row, or at 16 bits one row of
// colours in the fast form; the writer's one stored row and its band's
// slack (kBandSlack), except for 16-bit colours, which it writes through a
// buffer of its own on the stack. The reader and the writer take a band of
// rows only where the memory allows.
std::uint64_t TracePeakBytes(std::int32_t width, std::int32_t height, std::int32_t depth, StageForm form) {
  const std::uint64_t cells = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t gridBytes = cells > 1 && form == StageForm::kReference ? 4 * cells : 0;
  const std::uint32_t columns = static_cast<std::uint32_t>(width);
  const std::uint32_t rows = static_cast<std::uint32_t>(height);
  const std::uint64_t intensityBytes = PlaneStride(columns, 1) * rows;
  const std::uint64_t gradientBytes =
      4 * PlaneStride(columns, 4) * (std::uint64_t{MagnitudeRows(rows, form)} + DirectionRows(rows, form));
  const bool fast = form == StageForm::kFast;
  const std::uint64_t readerBytes = depth != 16 ? RowSize(width, depth) : fast ? 4 * std::uint64_t{columns} : 0;
  const std::uint64_t writerBytes = depth != 16 || fast ? RowSize(width, depth) + kBandSlack : 0;
  const std::uint64_t rowBytes = std::max(readerBytes, writerBytes);
  const std::uint64_t ringBytes = NeedsSmoothingRun(width, height, form) ? kSmoothingRunBytes : 0;
  return gridBytes + intensityBytes + gradientBytes + rowBytes + ringBytes;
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

namespace {

// The planes beside the intensity plane, which exists, for a picture of the
// size and depth of `image`; false, with no plane, when memory runs out.
bool CreateOtherPlanes(TraceState& state, const BitmapImage& image, StageForm form) {
  const std::uint32_t width = static_cast<std::uint32_t>(image.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(image.Height());
  const bool ring = NeedsSmoothingRun(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), form);
  if (ring) state.smoothingRun = platform::Allocate(kSmoothingRunBytes);
  if (!state.direction.Create(width, DirectionRows(height, form)) ||
      !state.magnitude.Create(width, MagnitudeRows(height, form)) || (ring && state.smoothingRun == nullptr)) {
    ReleasePlanes(state);
    return false;
  }
  state.width = width;
  state.height = height;
  state.sourceBitDepth = static_cast<std::int8_t>(image.BitDepth());
  return true;
}

}  // namespace

Failure LoadIntensity(TraceState& state, const PictureSource& source, StageForm form) {
  BitmapImage image;
  // The fast form reads the luminance of each row straight into the
  // intensity plane, which the reader has it create once the picture is
  // admitted.
  if (form == StageForm::kFast) {
    image.ReadAsGrey(IntensityReading(state));
    image.SetRowRunner(TraceRowRunner(state));
  }
  const Admission admission{&state, form};
  const SizeCheck check{Admit, &admission};
  const Failure loaded = source.path != nullptr ? image.LoadFromFile(source.path, check)
                                                : image.LoadFromMemory(source.bytes, source.size, check);
  if (!loaded.ok()) {
    state.intensity.Release();
    return loaded;
  }
  if (form == StageForm::kFast) {
    return CreateOtherPlanes(state, image, form) ? Failure{} : Fail(Problem::kOutOfMemory);
  }
  return LoadIntensityFromImage(state, image, form);
}

Failure LoadIntensityFromImage(TraceState& state, BitmapImage& image, StageForm form) {
  if (!state.intensity.Create(static_cast<std::uint32_t>(image.Width()), static_cast<std::uint32_t>(image.Height())) ||
      !CreateOtherPlanes(state, image, form)) {
    ReleasePlanes(state);
    return Fail(Problem::kOutOfMemory);
  }
  if (form == StageForm::kFast) {
    FillIntensityFast(state, image);
  } else {
    FillIntensityReference(state, image);
  }
  return Failure{};
}

}  // namespace bmptrace
