#include "export/run_trace.h"

#include <cstring>

#include "bitmap/bitmap_image.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

// Takes the output block, or checks the caller's, once the picture's size is known.
Failure PrepareMemoryOutput(TraceState& state) {
  MemoryOutput& memory = state.outputMemory;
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

// The luminance of a pixel of each format comes from a 24-bit picture: the
// pixel's red, green and blue bytes (grey: the one byte three times).
void FillRow(const PixelArray& array, std::int32_t y, ColorQuad* row) {
  const std::uint8_t* from = array.pixels + static_cast<std::size_t>(y) * array.stride;
  const std::size_t width = static_cast<std::size_t>(array.width);
  switch (array.format) {
    case PixelFormat::kGray8:
      for (std::size_t x = 0; x < width; ++x) row[x] = ColorQuad{from[x], from[x], from[x], 0};
      break;
    case PixelFormat::kRgb24:
      for (std::size_t x = 0; x < width; ++x) row[x] = ColorQuad{from[3 * x + 2], from[3 * x + 1], from[3 * x], 0};
      break;
    case PixelFormat::kBgr24:
      for (std::size_t x = 0; x < width; ++x) row[x] = ColorQuad{from[3 * x], from[3 * x + 1], from[3 * x + 2], 0};
      break;
    case PixelFormat::kRgba32:
      for (std::size_t x = 0; x < width; ++x) row[x] = ColorQuad{from[4 * x + 2], from[4 * x + 1], from[4 * x], 0};
      break;
    case PixelFormat::kBgra32:
      for (std::size_t x = 0; x < width; ++x) row[x] = ColorQuad{from[4 * x], from[4 * x + 1], from[4 * x + 2], 0};
      break;
  }
}

std::size_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::kGray8: return 1;
    case PixelFormat::kRgb24:
    case PixelFormat::kBgr24: return 3;
    case PixelFormat::kRgba32:
    case PixelFormat::kBgra32: return 4;
  }
  return 0;
}

}  // namespace

Failure RunTrace(TraceState& state, const PictureSource& source, StageForm form) {
  if (state.outputPath != nullptr && source.path != nullptr) {
    const Failure refused =
        platform::CheckOutputBeforeTrace(source.path, state.outputPath, state.outputOptions, state.outputMayBeInput);
    if (!refused.ok()) return refused;
  }
  Failure failure = LoadIntensity(state, source, form);
  // Nothing more runs when the picture could not be read: the output is not
  // created, truncated or touched.
  if (!failure.ok()) return failure;
  if (state.outputPath == nullptr) failure = PrepareMemoryOutput(state);
  if (failure.ok()) {
    SmoothIntensity(state, form);
    MarkEdges(state, form);
    failure = SaveEdgeImage(state, form);
  }
  ReleasePlanes(state);
  return failure;
}

namespace {

// Records the size of the picture whose header the reader reached and stops
// the reader there, before it takes any pixel memory.
struct SizeProbe {
  const TraceState* state;
  StageForm form;
  bool reached = false;
  std::uint64_t traced = 0;
};

Problem Probe(const void* context, std::int32_t width, std::int32_t height, std::int32_t depth) {
  SizeProbe& probe = *static_cast<SizeProbe*>(const_cast<void*>(context));
  const Problem refusal = AdmitPicture(*probe.state, width, height, depth, probe.form);
  if (refusal != Problem::kNone) return refusal;
  probe.reached = true;
  TraceState picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.sourceBitDepth = static_cast<std::int8_t>(depth);
  probe.traced = EdgeImageBytes(picture);
  return Problem::kInvalidArgument;  // any refusal ends the read here
}

}  // namespace

Failure TracedSize(TraceState& state, const void* bmp, std::uint64_t size, std::uint64_t& traced, StageForm form) {
  traced = 0;
  SizeProbe probe{&state, form};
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
  return Failure{};
}

Failure TracePixels(TraceState& state, const PixelArray& array, std::uint8_t* edges, std::size_t edgesStride,
                    StageForm form) {
  if (edges == nullptr) return Fail(Problem::kNullArgument);
  const Failure invalid = CheckPixelArray(array, edgesStride);
  if (!invalid.ok()) return invalid;
  const Problem refusal = AdmitPicture(state, array.width, array.height, 24, form);
  if (refusal != Problem::kNone) return Fail(refusal);

  // The picture a 24-bit BMP file of these pixels reads as.
  BitmapImage image;
  if (!image.Resize(array.width, array.height)) return Fail(Problem::kOutOfMemory);
  for (std::int32_t y = 0; y < array.height; ++y) FillRow(array, y, image.Row(y));

  const Failure failure = LoadIntensityFromImage(state, image, form);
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
