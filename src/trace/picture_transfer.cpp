#include "trace/picture_transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"
#include "trace/cell_vectors.h"
#include "trace/luminance.h"
#include "trace/parallel.h"

#ifdef BMPTRACE_CPU_AVX2_FORM
#include <immintrin.h>
#endif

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
// The same products and sums as LuminanceOfQuads, written with the
// processor's own operations: each channel of four pixels becomes four
// doubles in one conversion, where the compiler's lowering of the portable
// form takes three.
BMPTRACE_TARGET_AVX2 void LuminanceAvx2(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m256d green = _mm256_set1_pd(kGreenWeight);
  const __m256d red = _mm256_set1_pd(kRedWeight);
  const __m256d blue = _mm256_set1_pd(kBlueWeight);
  // Bytes 0, 4, 8 and 12: the low byte of each of four levels.
  const __m128i pack = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  std::uint64_t x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i quads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));  // blue lowest
    const __m256d g = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(quads, 8), low));
    const __m256d r = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(quads, 16), low));
    const __m256d b = _mm256_cvtepi32_pd(_mm_and_si128(quads, low));
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(green, g), _mm256_mul_pd(red, r)), _mm256_mul_pd(blue, b));
    // Never negative: truncation is the floor.
    const __m128i levels = _mm_shuffle_epi8(_mm256_cvttpd_epi32(sum), pack);
    const std::int32_t four = _mm_cvtsi128_si32(levels);
    std::memcpy(cells + x, &four, sizeof four);
  }
  for (; x < count; ++x) cells[x] = static_cast<std::uint8_t>(Luminance(pixels[x]));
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
