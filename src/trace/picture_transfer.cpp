#include "trace/picture_transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"
#include "trace/cell_vectors.h"
#include "trace/luminance.h"
#include "trace/parallel.h"

namespace bmptrace {

void FillIntensityReference(TraceState& state, const BitmapImage& image) {
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) {
      const std::int32_t v = Luminance(image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
      state.intensity.At(x, y) = static_cast<std::uint8_t>(v);  // 0 .. 255
    }
  }
}

void DrawIntensityReference(const TraceState& state, BitmapImage& image) {
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) {
      const std::uint8_t v = state.intensity.At(x, y);
      ColorQuad& pixel = image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      pixel.red = v;
      pixel.green = v;
      pixel.blue = v;
    }
  }
}

namespace {

// Four pixels at a time, then one at a time; built once for each processor
// form, whose double lanes it uses. (Where k = 587 G + 299 R + 114 B is not a
// multiple of 1000 the level is k / 1000 in whole numbers, but a grey's k
// always is, and a picture may be mostly grey: a test of every pixel for
// that costs about as much as the lanes of doubles.)
__attribute__((always_inline)) inline void LuminanceRun(const ColorQuad* pixels, std::uint64_t count,
                                                        std::uint8_t* cells) {
  std::uint64_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The levels of a run of 64 as 32-bit cells, then narrowed together.
  constexpr std::uint64_t kRun = 64;
  std::int32_t levels[kRun];
  for (; x + kRun <= count; x += kRun) {
    for (std::uint64_t i = 0; i < kRun; i += 4) StoreCells(levels + i, LuminanceOfQuads(LoadCells<Ints4>(pixels + x + i)));
    NarrowCells(levels, kRun, cells + x);
  }
  for (; x + 4 <= count; x += 4) {
    StoreCells(levels, LuminanceOfQuads(LoadCells<Ints4>(pixels + x)));
    NarrowCells(levels, 4, cells + x);
  }
#endif
  for (; x < count; ++x) cells[x] = static_cast<std::uint8_t>(Luminance(pixels[x]));
}

void LuminancePortable(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  LuminanceRun(pixels, count, cells);
}
#ifdef BMPTRACE_CPU_AVX2_FORM
BMPTRACE_TARGET_AVX2 void LuminanceAvx2(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  LuminanceRun(pixels, count, cells);
}
#endif

}  // namespace

GreyOf SelectLuminance(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return LuminanceAvx2;
#endif
  static_cast<void>(form);
  return LuminancePortable;
}

void LuminanceOfPixels(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  SelectLuminance(platform::ActiveCpuForm())(pixels, count, cells);
}

void FillIntensityFast(TraceState& state, const BitmapImage& image) {
  const std::uint64_t height = state.height;
  const std::uint64_t threads = TraceThreads(state);
  // A few bands a thread, so that a slow thread holds the others up little.
  const std::uint64_t bands = threads == 1 ? 1 : std::min<std::uint64_t>(height, 4 * threads);
  const GreyOf luminance = SelectLuminance(platform::ActiveCpuForm());
  auto band = [&](std::uint64_t b) {
    for (std::uint64_t y = height * b / bands; y < height * (b + 1) / bands; ++y) {
      const std::int32_t row = static_cast<std::int32_t>(y);
      luminance(image.Row(row), state.width, state.intensity.Row(static_cast<std::uint32_t>(y)));
    }
  };
  ForEachJob(state, bands, band);
}

namespace {

bool TakeIntensityRows(void* owner, std::int32_t width, std::int32_t height, GreyRows& rows) {
  TraceState& state = *static_cast<TraceState*>(owner);
  if (!state.intensity.Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) return false;
  rows = IntensityRows(state);
  return true;
}

}  // namespace

GreyReading IntensityReading(TraceState& state) {
  GreyReading reading;
  reading.take = TakeIntensityRows;
  reading.owner = &state;
  reading.grey = SelectLuminance(platform::ActiveCpuForm());
  return reading;
}

GreyRows IntensityRows(TraceState& state) {
  GreyRows rows;
  rows.cells = state.intensity.Row(0);
  rows.stride = state.intensity.Stride();
  return rows;
}

}  // namespace bmptrace
