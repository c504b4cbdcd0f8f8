#include <cstring>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_decoder.h"
#include "platform/memory.h"
#include "trace/edge_stages.h"
#include "trace/luminance_sink.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// Makes the plan of the picture whose header the reader reached and admits
// it; LoadIntensity then sizes the planes by the same plan.
struct HeaderAdmission {
  const Admission* admission;
  const TraceState* state;
  StageForm form;
  bool inMemory;
  TracePlan plan;
};

Problem AdmitHeader(const void* context, std::int32_t width, std::int32_t height, std::int32_t depth) {
  auto& header = *static_cast<HeaderAdmission*>(const_cast<void*>(context));
  const Problem unstorable = CheckStorable(width, height, depth);
  if (unstorable != Problem::kNone) return unstorable;
  const PlanSource source = header.inMemory ? PlanSource::kBmpInMemory : PlanSource::kBmpFile;
  header.plan = PlanTrace(width, height, depth, source, header.admission->output,
                          TraceThreads(*header.state), header.form);
  const TraceSettings none;
  const TraceSettings& settings = header.admission->settings != nullptr ? *header.admission->settings : none;
  return AdmitPlan(settings, header.plan);
}

// The planes beside the intensity plane, which exists, as `plan` sizes them;
// false, with no plane, when memory runs out.
bool CreateOtherPlanes(TraceState& state, const TracePlan& plan) {
  const std::uint32_t width = static_cast<std::uint32_t>(plan.width);
  if (plan.smoothingRun) state.smoothingRun = platform::Allocate(kSmoothingRunBytes);
  if (!state.direction.Create(width, plan.directionRows) || !state.magnitude.Create(width, plan.magnitudeRows) ||
      (plan.smoothingRun && state.smoothingRun == nullptr)) {
    ReleasePlanes(state);
    return false;
  }
  state.width = width;
  state.height = static_cast<std::uint32_t>(plan.height);
  state.sourceBitDepth = static_cast<std::int8_t>(plan.depth);
  return true;
}

// The three planes for `plan`, the intensity plane first; with `filled`, for
// a fill that sets every one of its cells.
bool CreatePlanes(TraceState& state, const TracePlan& plan, bool filled = false) {
  const std::uint32_t width = static_cast<std::uint32_t>(plan.width);
  const std::uint32_t height = static_cast<std::uint32_t>(plan.height);
  if (!(filled ? state.intensity.CreateUnset(width, height) : state.intensity.Create(width, height))) return false;
  return CreateOtherPlanes(state, plan);
}

}  // namespace

Failure LoadIntensity(TraceState& state, const PictureSource& source, const Admission& admission, StageForm form) {
  HeaderAdmission header{&admission, &state, form, source.path == nullptr, {}};
  const SizeCheck check{AdmitHeader, &header};
  if (form == StageForm::kFast) {
    // The decoder puts the luminance of each row straight into the
    // intensity plane, which the sink creates once the picture is admitted.
    BmpDecoding how;
    how.check = check;
    how.sink = LuminanceSink(state);
    how.runner = TraceRowRunner(state);
    DecodedBmp picture;
    const Failure decoded = source.path != nullptr ? DecodeBmpFile(source.path, how, picture)
                                                   : DecodeBmpMemory(source.bytes, source.size, how, picture);
    if (!decoded.ok()) {
      state.intensity.Release();
      return decoded;
    }
    return CreateOtherPlanes(state, header.plan) ? Failure{} : Fail(Problem::kOutOfMemory);
  }
  BitmapImage image;
  const Failure loaded = source.path != nullptr ? image.LoadFromFile(source.path, check)
                                                : image.LoadFromMemory(source.bytes, source.size, check);
  if (!loaded.ok()) return loaded;
  if (!CreatePlanes(state, header.plan)) return Fail(Problem::kOutOfMemory);
  FillIntensityReference(state, image);
  return Failure{};
}

Failure LoadIntensityFromPixels(TraceState& state, const PixelArray& array, const TracePlan& plan, StageForm form) {
  if (form == StageForm::kReference) {
    // The literal form: the picture a 24-bit BMP file of these pixels reads
    // as, pixel by pixel.
    BitmapImage image;
    if (!image.Resize(array.width, array.height)) return Fail(Problem::kOutOfMemory);
    ForEachStoredRow(array, [&](std::int32_t y, const std::uint8_t* from) { FillColourRow(array, from, image.Row(y)); });
    if (!CreatePlanes(state, plan)) return Fail(Problem::kOutOfMemory);
    FillIntensityReference(state, image);
    return Failure{};
  }
  if (!CreatePlanes(state, plan, true)) return Fail(Problem::kOutOfMemory);
  FillIntensityFromPixels(state, array);
  return Failure{};
}

}  // namespace bmptrace
