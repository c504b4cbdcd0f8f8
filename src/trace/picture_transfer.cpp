#include "trace/picture_transfer.h"

#include <algorithm>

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
// form, whose double lanes it uses. (The AVX2 form finds the levels in whole
// numbers instead; in the plain C++ of this form the compiler makes those
// slower than the lanes of doubles, most of all in grey pictures, where
// every sum is a multiple of 1000.)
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
// The pixels of a run, as colours or as the three stored bytes of a 24-bit
// pixel.
struct Quads {
  const ColorQuad* pixels;
  ColorQuad operator[](std::uint64_t i) const { return pixels[i]; }
};
struct Stored24 {
  const std::uint8_t* bytes;
  ColorQuad operator[](std::uint64_t i) const { return ColorQuad{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 0}; }
};

// The levels in whole numbers (trace/luminance.h), in runs of 64; a run
// whose sums hold a multiple of 1000 is looked over once more for those.
template <typename Pixels>
__attribute__((always_inline)) inline void WholeLuminanceRun(Pixels pixels, std::uint64_t count, std::uint8_t* cells) {
  constexpr std::uint64_t kRun = 64;
  std::uint32_t sums[kRun];
  for (std::uint64_t x = 0; x < count; x += kRun) {
    const std::uint64_t run = count - x < kRun ? count - x : kRun;
    for (std::uint64_t i = 0; i < run; ++i) sums[i] = WeightedSum(pixels[x + i]);
    std::uint32_t multiples = 0;
    for (std::uint64_t i = 0; i < run; ++i) {
      const std::uint32_t whole = sums[i] / 1000u;
      cells[x + i] = static_cast<std::uint8_t>(whole);
      multiples |= static_cast<std::uint32_t>(sums[i] == 1000u * whole);
    }
    if (multiples == 0) continue;
    for (std::uint64_t i = 0; i < run; ++i) {
      if (sums[i] % 1000u == 0) cells[x + i] = LevelOfWholeSum(pixels[x + i], sums[i] / 1000u);
    }
  }
}

// Eight pixels in 32-bit lanes (blue lowest): their sums k, k / 1000 rounded
// down (`level`, through single precision: (float) k × 0.001f, truncated, is
// k / 1000 rounded down for every k up to 255000) and where k is a multiple
// of 1000.
struct EightLevels {
  __m256i quads;
  __m256i level;
  __m256i multiple;
};

BMPTRACE_TARGET_AVX2 inline EightLevels WholeLevels(__m256i quads) {
  // Words (blue, red) and (green, 0) of each pixel, weighed in pairs.
  const __m256i blueRed = _mm256_setr_epi8(0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14, -1,  //
                                           0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14, -1);
  const __m256i green = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1,  //
                                         1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
  const __m256i blueRedWeights = _mm256_set1_epi32(static_cast<int>(kBlueThousandths | kRedThousandths << 16));
  const __m256i greenWeight = _mm256_set1_epi32(static_cast<int>(kGreenThousandths));
  const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(quads, blueRed), blueRedWeights),
                                        _mm256_madd_epi16(_mm256_shuffle_epi8(quads, green), greenWeight));
  const __m256i level = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(0.001f)));
  // The level is below 2^15: one word of the pair.
  const __m256i multiple = _mm256_cmpeq_epi32(sums, _mm256_madd_epi16(level, _mm256_set1_epi32(1000)));
  return EightLevels{quads, level, multiple};
}

// Lowers the level of the greys that come out below theirs; returns the
// lanes whose sum is a multiple of 1000 but which are not grey.
BMPTRACE_TARGET_AVX2 inline __m256i LowerGreys(EightLevels& eight) {
  const __m256i blueThrice = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,  //
                                              0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
  const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kGreysBelow));
  const __m256i grey = _mm256_cmpeq_epi32(_mm256_and_si256(eight.quads, _mm256_set1_epi32(0xFFFFFF)),
                                          _mm256_shuffle_epi8(eight.quads, blueThrice));
  // A grey's level is its v: bit v % 32 of word v / 32.
  const __m256i word = _mm256_permutevar8x32_epi32(below, _mm256_srli_epi32(eight.level, 5));
  const __m256i bit = _mm256_srlv_epi32(word, _mm256_and_si256(eight.level, _mm256_set1_epi32(31)));
  eight.level = _mm256_sub_epi32(eight.level, _mm256_and_si256(_mm256_and_si256(bit, _mm256_set1_epi32(1)), grey));
  return _mm256_andnot_si256(grey, eight.multiple);
}

// Four vectors of 32-bit lanes as 32 bytes in order, each lane saturated.
BMPTRACE_TARGET_AVX2 inline __m256i PackLanes(__m256i a, __m256i b, __m256i c, __m256i d, bool masks) {
  const __m256i words0 = _mm256_packs_epi32(a, b);
  const __m256i words1 = _mm256_packs_epi32(c, d);
  const __m256i bytes = masks ? _mm256_packs_epi16(words0, words1) : _mm256_packus_epi16(words0, words1);
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// 32 pixels at a time in whole numbers, each eight loaded by `load` (at
// pixel x + 8 i); a run of 32 that holds a multiple of 1000 has its greys
// looked up and its other multiples left to Luminance.
template <typename Pixels, typename Load>
BMPTRACE_TARGET_AVX2 inline void ThirtyTwoLevels(Pixels pixels, std::uint64_t x, Load load, std::uint8_t* cells) {
  EightLevels a = WholeLevels(load(x));
  EightLevels b = WholeLevels(load(x + 8));
  EightLevels c = WholeLevels(load(x + 16));
  EightLevels d = WholeLevels(load(x + 24));
  __m256i* out = reinterpret_cast<__m256i*>(cells + x);
  const __m256i any = _mm256_or_si256(_mm256_or_si256(a.multiple, b.multiple), _mm256_or_si256(c.multiple, d.multiple));
  if (_mm256_testz_si256(any, any)) {
    _mm256_storeu_si256(out, PackLanes(a.level, b.level, c.level, d.level, false));
    return;
  }
  const __m256i others = PackLanes(LowerGreys(a), LowerGreys(b), LowerGreys(c), LowerGreys(d), true);
  _mm256_storeu_si256(out, PackLanes(a.level, b.level, c.level, d.level, false));
  for (auto lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(others)); lanes != 0; lanes &= lanes - 1) {
    const std::uint64_t i = x + static_cast<std::uint64_t>(__builtin_ctz(lanes));
    cells[i] = static_cast<std::uint8_t>(Luminance(pixels[i]));
  }
}

BMPTRACE_TARGET_AVX2 void LuminanceAvx2(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  auto load = [pixels](std::uint64_t at) BMPTRACE_TARGET_AVX2 {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + at));
  };
  std::uint64_t x = 0;
  for (; x + 32 <= count; x += 32) ThirtyTwoLevels(Quads{pixels}, x, load, cells);
  WholeLuminanceRun(Quads{pixels + x}, count - x, cells + x);
}

// The same from stored 24-bit pixels: each half of a vector loads the 16
// bytes from pixel x + 4 h and spreads its first four pixels into 32-bit
// lanes. The runs of 32 stop where a load would pass the 3 × count bytes.
BMPTRACE_TARGET_AVX2 void LuminanceStored24Avx2(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  auto load = [bytes, spread](std::uint64_t at) BMPTRACE_TARGET_AVX2 {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * at + 12));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
  };
  std::uint64_t x = 0;
  // The last load of a run reads bytes 3 x + 84 to 3 x + 99.
  for (; x + 34 <= count; x += 32) ThirtyTwoLevels(Stored24{bytes}, x, load, cells);
  WholeLuminanceRun(Stored24{bytes + 3 * x}, count - x, cells + x);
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

GreyOfStored24 SelectStoredLuminance24(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return LuminanceStored24Avx2;
#endif
  static_cast<void>(form);
  return nullptr;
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
  reading.grey24 = SelectStoredLuminance24(platform::ActiveCpuForm());
  return reading;
}

GreyRows IntensityRows(TraceState& state) {
  GreyRows rows;
  rows.cells = state.intensity.Row(0);
  rows.stride = state.intensity.Stride();
  return rows;
}

}  // namespace bmptrace
