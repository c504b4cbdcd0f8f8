#include "export/run_trace.h"

#include <cstring>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_encoder.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

// Takes the output block, or checks the caller's, once the picture's size is known.
Failure PrepareMemoryOutput(const TraceState& state, MemoryOutput& memory) {
  const std::uint64_t needed = EdgeImageBytes(state);
  if (memory.bytes == nullptr) {
    memory.bytes = platform::Allocate(needed);
    if (memory.bytes == nullptr) return Fail(Problem::kOutOfMemory);
    memory.capacity = needed;
    return Failure{};
  }
  if (memory.capacity < needed) {
    memory.written = needed;
    return Fail(Problem::kBufferTooSmall);
  }
  return Failure{};
}

// Where the output of a trace goes, for its plan.
PlanOutput PlanOutputOf(const EdgeOutput& output) {
  if (output.sink != nullptr) return PlanOutput::kBmpStream;
  return output.memory.bytes == nullptr ? PlanOutput::kTakenBlock : PlanOutput::kBmpFile;
}

}  // namespace

Failure RunTrace(TraceState& state, const TraceSettings& settings, const PictureSource& source, EdgeOutput& output,
                 StageForm form) {
  state.threads = settings.threads;
  state.workers = settings.workers;
  const Admission admission{&settings, PlanOutputOf(output)};
  Failure failure = LoadIntensity(state, source, admission, form);
  // Nothing more runs when the picture could not be read: the output is not
  // created, truncated or touched.
  if (!failure.ok()) return failure;
  if (output.sink == nullptr) failure = PrepareMemoryOutput(state, output.memory);
  if (failure.ok()) {
    SmoothIntensity(state, form);
    // Into a sink on several threads, the file is written while the edges
    // are marked, each block of rows as soon as they are final.
    if (form == StageForm::kFast && MarkAndSaveEdges(state, output, failure)) {
      ReleasePlanes(state);
      return failure;
    }
    // Into memory the edge sweep stores each row in its place in the file
    // as soon as it is final, while the row is in the cache; the writer then
    // adds the headers.
    GreyRowPlaces places;
    const bool placed = output.sink == nullptr && form == StageForm::kFast && state.width >= 5 && state.height >= 5 &&
                        PlaceGreyRows(static_cast<std::uint8_t*>(output.memory.bytes),
                                      static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height),
                                      state.sourceBitDepth, places);
    MarkEdges(state, form, placed ? &places : nullptr);
    failure = SaveEdgeImage(state, output, form, placed);
  }
  ReleasePlanes(state);
  return failure;
}

Failure RunTrace(const TraceSettings& settings, const PictureSource& source, EdgeOutput& output, StageForm form) {
  TraceState state;
  return RunTrace(state, settings, source, output, form);
}

namespace {

// Records the plan of the picture whose header the reader reached and stops
// the reader there, before it takes any pixel memory.
struct SizeProbe {
  const TraceSettings* settings;
  StageForm form;
  bool reached = false;
  std::uint64_t traced = 0;
};

Problem Probe(const void* context, std::int32_t width, std::int32_t height, std::int32_t depth) {
  SizeProbe& probe = *static_cast<SizeProbe*>(const_cast<void*>(context));
  const Problem unstorable = CheckStorable(width, height, depth);
  if (unstorable != Problem::kNone) return unstorable;
  const TracePlan plan = PlanTrace(width, height, depth, PlanSource::kBmpInMemory, PlanOutput::kBmpFile,
                                   TraceThreadsOf(*probe.settings), probe.form);
  const Problem refusal = AdmitPlan(*probe.settings, plan);
  if (refusal != Problem::kNone) return refusal;
  probe.reached = true;
  probe.traced = plan.outputBytes;
  return Problem::kInvalidArgument;  // any refusal ends the read here
}

}  // namespace

Failure TracedSize(const TraceSettings& settings, const void* bmp, std::uint64_t size, std::uint64_t& traced,
                   StageForm form) {
  traced = 0;
  SizeProbe probe{&settings, form};
  BitmapImage image;
  const Failure failure = image.LoadFromMemory(bmp, size, SizeCheck{Probe, &probe});
  if (!probe.reached) return failure;
  traced = probe.traced;
  return Failure{};
}

Failure CheckPixelArray(const PixelArray& array, std::size_t edgesStride) {
  if (array.pixels == nullptr) return Fail(Problem::kNullArgument);
  const std::size_t pixelBytes = BytesPerPixel(array.format);
  if (pixelBytes == 0) return Fail(Problem::kInvalidFormat, static_cast<std::int64_t>(array.format));
  if (array.width <= 0) return Fail(Problem::kInvalidSize, array.width);
  if (array.height <= 0) return Fail(Problem::kInvalidSize, array.height);
  const std::uint64_t width = static_cast<std::uint64_t>(array.width);
  const std::uint64_t height = static_cast<std::uint64_t>(array.height);
  // Every byte the trace touches must have an address: the last row's end
  // lies (height - 1) × stride + width × pixel bytes from the start.
  if (width * pixelBytes > SIZE_MAX ||
      (height > 1 && array.stride > (SIZE_MAX - width * pixelBytes) / (height - 1))) {
    return Fail(Problem::kSizeOverflow);
  }
  if (height > 1 && edgesStride > (SIZE_MAX - width) / (height - 1)) return Fail(Problem::kSizeOverflow);
  if (array.stride < width * pixelBytes || edgesStride < width) return Fail(Problem::kStrideTooSmall);
  if (array.bands != nullptr && (array.bands->fetch == nullptr || array.bands->rows < 1)) {
    return Fail(Problem::kInvalidArgument);
  }
  return Failure{};
}

Failure TracePixels(const TraceSettings& settings, const PixelArray& array, std::uint8_t* edges,
                    std::size_t edgesStride, StageForm form) {
  if (edges == nullptr) return Fail(Problem::kNullArgument);
  const Failure invalid = CheckPixelArray(array, edgesStride);
  if (!invalid.ok()) return invalid;
  // The picture is that of a 24-bit file of these pixels: it must fit one.
  const Problem unstorable = CheckStorable(array.width, array.height, 24);
  if (unstorable != Problem::kNone) return Fail(unstorable);
  const TracePlan plan = PlanTrace(array.width, array.height, 24, PlanSource::kPixels, PlanOutput::kGreyPlane,
                                   TraceThreadsOf(settings), form);
  const Problem refusal = AdmitPlan(settings, plan);
  if (refusal != Problem::kNone) return Fail(refusal);

  TraceState state = StateFor(settings);
  const Failure failure = LoadIntensityFromPixels(state, array, plan, form);
  if (!failure.ok()) return failure;
  SmoothIntensity(state, form);
  MarkEdges(state, form);
  // The grey of each output pixel is its cell.
  for (std::uint32_t y = 0; y < state.height; ++y) {
    std::memcpy(edges + static_cast<std::size_t>(y) * edgesStride, state.intensity.Row(y), state.width);
  }
  ReleasePlanes(state);
  return Failure{};
}

}  // namespace bmptrace
