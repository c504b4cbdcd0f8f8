#include "trace/picture_transfer.h"

#include <algorithm>

#include "platform/cpu_features.h"
#include "trace/cell_vectors.h"
#include "trace/luminance.h"
#include "trace/parallel.h"

#ifdef BMPTRACE_CPU_AVX2_FORM
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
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

#if defined(__wasm_simd128__)
// WebAssembly SIMD128 has two double lanes to a vector, four 32-bit ones: the
// levels in whole numbers (trace/luminance.h), four pixels at a time. For
// every k up to 255000, k / 1000 rounded down is ((k / 8) x 33555) / 2^22
// rounded down, and the product stays below 2^31. Where k is a multiple of
// 1000 the level may be one less: greys are looked up, other colours left
// to Luminance.
constexpr std::int32_t kEighthsDivisor = 33555;
constexpr int kEighthsShift = 22;

// Pixels of four bytes, blue first (a ColorQuad's order) or red first, read
// where they lie: four of them in one load, weighed in their own order, so
// that red-first pixels need no reordering.
template <bool redFirst>
struct FourBytePixels {
  const std::uint8_t* bytes;
  static constexpr std::int16_t kFirstWeight = redFirst ? kRedThousandths : kBlueThousandths;
  static constexpr std::int16_t kThirdWeight = redFirst ? kBlueThousandths : kRedThousandths;
  v128_t Four(std::uint64_t i) const { return wasm_v128_load(bytes + 4 * i); }
  ColorQuad operator[](std::uint64_t i) const {
    const std::uint8_t* p = bytes + 4 * i;
    return redFirst ? ColorQuad{p[2], p[1], p[0], 0} : ColorQuad{p[0], p[1], p[2], 0};
  }
};

// The weighted sums 587 G + 299 R + 114 B of four pixels: the bytes of two
// pixels widened to 16-bit lanes, each byte times its weight (the fourth
// byte times 0) and added in pairs into 32-bit lanes (first + green, third
// + fourth), and those pairs added across.
template <typename Pixels>
__attribute__((always_inline)) inline Ints4 WeightedSums(Pixels pixels, std::uint64_t i) {
  const v128_t bytes = pixels.Four(i);
  const v128_t weights = wasm_i16x8_make(Pixels::kFirstWeight, kGreenThousandths, Pixels::kThirdWeight, 0,
                                         Pixels::kFirstWeight, kGreenThousandths, Pixels::kThirdWeight, 0);
  const v128_t low = wasm_i32x4_dot_i16x8(wasm_u16x8_extend_low_u8x16(bytes), weights);
  const v128_t high = wasm_i32x4_dot_i16x8(wasm_u16x8_extend_high_u8x16(bytes), weights);
  return reinterpret_cast<Ints4>(wasm_i32x4_add(wasm_i32x4_shuffle(low, high, 0, 2, 4, 6),
                                                wasm_i32x4_shuffle(low, high, 1, 3, 5, 7)));
}

// Where the sums of four levels are multiples of 1000: those of grey pixels
// (their three colour bytes the same), each lane -1 or 0, and the others.
struct FourMultiples {
  Ints4 greys;
  Ints4 others;
};

// The levels of four pixels from pixel i, and where their sums are
// multiples of 1000.
template <typename Pixels>
__attribute__((always_inline)) inline v128_t FourLevels(Pixels pixels, std::uint64_t i, FourMultiples& multiples) {
  const Ints4 sums = WeightedSums(pixels, i);
  const Ints4 level = ((sums >> 3) * kEighthsDivisor) >> kEighthsShift;
  const Ints4 quads = reinterpret_cast<Ints4>(pixels.Four(i));
  const Ints4 grey = ((quads ^ (quads >> 8)) & 0xFFFF) == 0;
  const Ints4 multiple = sums == level * 1000;
  multiples.greys = multiple & grey;
  multiples.others = multiple & ~grey;
  return reinterpret_cast<v128_t>(level);
}

// Sixteen levels of greys (bytes), lowered by one where `lower` (a byte -1)
// and the grey comes out below its level: bit v % 8 of byte v / 8 of
// kGreysBelow, looked up in its two halves by v / 8 (a lookup past a half's
// 16 bytes gives 0).
__attribute__((always_inline)) inline v128_t LowerGreys(v128_t levels, v128_t lower) {
  const auto* table = reinterpret_cast<const std::uint8_t*>(kGreysBelow);
  const v128_t byteOf = wasm_u8x16_shr(levels, 3);
  const v128_t bits = wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(table), byteOf),
                                   wasm_i8x16_swizzle(wasm_v128_load(table + 16), wasm_i8x16_sub(byteOf, wasm_i8x16_splat(16))));
  const v128_t bit = wasm_i8x16_swizzle(wasm_i8x16_make(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
                                        wasm_v128_and(levels, wasm_i8x16_splat(7)));
  const v128_t below = wasm_i8x16_ne(wasm_v128_and(bits, bit), wasm_i8x16_splat(0));
  return wasm_i8x16_add(levels, wasm_v128_and(below, lower));  // minus 1 where both are set
}

// Runs of 64, sixteen levels (0 .. 255) at a time, narrowed to bytes in two
// steps; the greys among the multiples are lowered where they come out below
// in the same lanes, and a run that holds another multiple is looked over
// once more for those.
template <typename Pixels>
__attribute__((always_inline)) inline void LuminanceRun(Pixels pixels, std::uint64_t count, std::uint8_t* cells) {
  constexpr std::uint64_t kRun = 64;
  static_assert(sizeof kGreysBelow == 32, "a bit for each of the 256 levels");
  std::uint64_t x = 0;
  for (; x + kRun <= count; x += kRun) {
    Ints4 others = {0, 0, 0, 0};
    for (std::uint64_t i = 0; i < kRun; i += 16) {
      FourMultiples m[4];
      const v128_t low = wasm_u16x8_narrow_i32x4(FourLevels(pixels, x + i, m[0]), FourLevels(pixels, x + i + 4, m[1]));
      const v128_t high =
          wasm_u16x8_narrow_i32x4(FourLevels(pixels, x + i + 8, m[2]), FourLevels(pixels, x + i + 12, m[3]));
      v128_t levels = wasm_u8x16_narrow_i16x8(low, high);
      others |= m[0].others | m[1].others | m[2].others | m[3].others;
      const Ints4 anyGrey = m[0].greys | m[1].greys | m[2].greys | m[3].greys;
      if (wasm_v128_any_true(reinterpret_cast<v128_t>(anyGrey))) {
        // The masks narrowed as signed numbers stay -1 and 0.
        auto mask = [](const Ints4& a) { return reinterpret_cast<v128_t>(a); };
        const v128_t lower = wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(mask(m[0].greys), mask(m[1].greys)),
                                                     wasm_i16x8_narrow_i32x4(mask(m[2].greys), mask(m[3].greys)));
        levels = LowerGreys(levels, lower);
      }
      wasm_v128_store(cells + x + i, levels);
    }
    if ((others[0] | others[1] | others[2] | others[3]) == 0) continue;
    for (std::uint64_t i = 0; i < kRun; ++i) {
      const ColorQuad pixel = pixels[x + i];
      const std::uint32_t sum = WeightedSum(pixel);
      if (sum % 1000u == 0) cells[x + i] = LevelOfWholeSum(pixel, sum / 1000u);
    }
  }
  for (; x < count; ++x) cells[x] = static_cast<std::uint8_t>(Luminance(pixels[x]));
}

void LuminancePortable(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  LuminanceRun(FourBytePixels<false>{reinterpret_cast<const std::uint8_t*>(pixels)}, count, cells);
}
// The same from stored pixels of four bytes, red first or blue first.
void LuminanceStoredRgba(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells) {
  LuminanceRun(FourBytePixels<true>{bytes}, count, cells);
}
void LuminanceStoredBgra(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells) {
  LuminanceRun(FourBytePixels<false>{bytes}, count, cells);
}
#else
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
#endif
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
struct Stored32 {
  const std::uint8_t* bytes;
  ColorQuad operator[](std::uint64_t i) const { return ColorQuad{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], 0}; }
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

// The weights in thousandths as two multiply-adds of pairs: of the bytes
// (blue, green, green, red) of a pixel, weighed 57, 40, 39 and 23 into two
// words, then 2 (57 B + 40 G) + 13 (39 G + 23 R). Each word stays below 2^15.
constexpr int kBlueByteWeight = 57, kGreenByteWeight = 40, kGreenPairByteWeight = 39, kRedByteWeight = 23;
constexpr int kFirstPairWeight = 2, kSecondPairWeight = 13;
static_assert(kFirstPairWeight * kBlueByteWeight == kBlueThousandths, "blue weight");
static_assert(kFirstPairWeight * kGreenByteWeight + kSecondPairWeight * kGreenPairByteWeight == kGreenThousandths,
              "green weight");
static_assert(kSecondPairWeight * kRedByteWeight == kRedThousandths, "red weight");
static_assert(255 * (kBlueByteWeight + kGreenByteWeight) < 32768 && 255 * (kGreenPairByteWeight + kRedByteWeight) < 32768,
              "the words of a pair do not saturate");

// The sums k of eight pixels in 32-bit lanes, each lane the bytes (blue,
// green, green, red) of its pixel.
BMPTRACE_TARGET_AVX2 inline __m256i WeightedSums(__m256i spread) {
  const __m256i byteWeights =
      _mm256_set1_epi32(kBlueByteWeight | kGreenByteWeight << 8 | kGreenPairByteWeight << 16 | kRedByteWeight << 24);
  const __m256i pairWeights = _mm256_set1_epi32(kFirstPairWeight | kSecondPairWeight << 16);
  return _mm256_madd_epi16(_mm256_maddubs_epi16(spread, byteWeights), pairWeights);
}

// k / 1000 rounded down is (k / 8 rounded down) / 125 rounded down, and for
// every k up to 255000 that is the high word of (k / 8) × 33555 shifted down
// by 6; and k is a multiple of 1000 where the low words of k and of 1000
// times its level are the same (k - 1000 level lies in 0 .. 999).
constexpr int kEighthsDivisor = 33555;
constexpr int kEighthsShift = 6;

// The levels of the sums of two vectors of eight pixels in 16-bit lanes,
// their lanes taken in turn (a0, b0, a1, b1, ...), and those where the sum
// is a multiple of 1000.
struct SixteenLevels {
  __m256i level;
  __m256i multiple;
};

BMPTRACE_TARGET_AVX2 inline SixteenLevels WholeLevels(__m256i a, __m256i b) {
  // The sums of b moved into the high words: k < 2^18, and k / 8 < 2^15.
  const __m256i eighths = _mm256_blend_epi16(_mm256_srli_epi32(a, 3), _mm256_slli_epi32(b, 13), 0xAA);
  const __m256i lowWords = _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA);
  // The unsigned multiplier in each lane, as the signed word of the same bits.
  const __m256i divisor = _mm256_set1_epi16(static_cast<short>(kEighthsDivisor - 65536));
  const __m256i level = _mm256_srli_epi16(_mm256_mulhi_epu16(eighths, divisor), kEighthsShift);
  const __m256i multiple = _mm256_cmpeq_epi16(_mm256_mullo_epi16(level, _mm256_set1_epi16(1000)), lowWords);
  return SixteenLevels{level, multiple};
}

// The lanes of grey pixels: blue, green, green and red all the same byte.
BMPTRACE_TARGET_AVX2 inline __m256i GreyLanes(__m256i spread) {
  const __m256i blue = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,  //
                                        0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  return _mm256_cmpeq_epi32(spread, _mm256_shuffle_epi8(spread, blue));
}

// Two vectors of 16-bit lanes taken in turn, from the vectors of eight a, b
// and c, d, as 32 bytes, each lane saturated (masks as signed numbers): the
// low halves' lanes of a, b, c and d, then their high halves'.
BMPTRACE_TARGET_AVX2 inline __m256i PackInOrder(__m256i ab, __m256i cd, bool masks) {
  const __m256i order = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15,  //
                                         0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15);
  return _mm256_shuffle_epi8(masks ? _mm256_packs_epi16(ab, cd) : _mm256_packus_epi16(ab, cd), order);
}

// 32 levels in bytes, those of the greys among them (the bytes of `greys`
// set) lowered where the grey comes out below its level. A grey's level is
// its v, and bit v % 8 of byte v / 8 of kGreysBelow tells: the byte is
// looked up in one of its two halves by v / 8 % 16, the half chosen by the
// top bit of v.
BMPTRACE_TARGET_AVX2 inline __m256i LowerGreys(__m256i levels, __m256i greys) {
  const auto* halves = reinterpret_cast<const __m128i*>(kGreysBelow);
  const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(halves));
  const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(halves + 1));
  const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                         1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i byteOf = _mm256_and_si256(_mm256_srli_epi16(levels, 3), _mm256_set1_epi8(15));
  const __m256i bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, byteOf), _mm256_shuffle_epi8(high, byteOf), levels);
  const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(levels, _mm256_set1_epi8(7)));
  const __m256i below = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bit), bit);
  return _mm256_add_epi8(levels, _mm256_and_si256(below, greys));  // minus 1 where both are set
}

// 32 pixels at a time in whole numbers, from pixel x: `load` (i) spreads
// pixels x + 4 i to x + 4 i + 3 into the low half of a vector and x + 16 +
// 4 i to x + 19 + 4 i into the high half, so that the packed levels come out
// in order. A run of 32 that holds a multiple of 1000 has its greys lowered
// where they come out below and its other multiples left to Luminance.
template <typename Pixels, typename Load>
BMPTRACE_TARGET_AVX2 inline void ThirtyTwoLevels(Pixels pixels, std::uint64_t x, Load load, std::uint8_t* cells) {
  const __m256i a = load(x), b = load(x + 4), c = load(x + 8), d = load(x + 12);
  const SixteenLevels ab = WholeLevels(WeightedSums(a), WeightedSums(b));
  const SixteenLevels cd = WholeLevels(WeightedSums(c), WeightedSums(d));
  __m256i* out = reinterpret_cast<__m256i*>(cells + x);
  const __m256i levels = PackInOrder(ab.level, cd.level, false);
  const __m256i any = _mm256_or_si256(ab.multiple, cd.multiple);
  if (_mm256_testz_si256(any, any)) {
    _mm256_storeu_si256(out, levels);
    return;
  }
  // The grey masks of b into the high words, as the levels.
  const __m256i greysAb = _mm256_blend_epi16(GreyLanes(a), GreyLanes(b), 0xAA);
  const __m256i greysCd = _mm256_blend_epi16(GreyLanes(c), GreyLanes(d), 0xAA);
  const __m256i greys = PackInOrder(greysAb, greysCd, true);
  _mm256_storeu_si256(out, LowerGreys(levels, greys));
  const __m256i othersAb = _mm256_andnot_si256(greysAb, ab.multiple);
  const __m256i othersCd = _mm256_andnot_si256(greysCd, cd.multiple);
  if (_mm256_testz_si256(_mm256_or_si256(othersAb, othersCd), _mm256_or_si256(othersAb, othersCd))) return;
  const __m256i others = PackInOrder(othersAb, othersCd, true);
  for (auto lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(others)); lanes != 0; lanes &= lanes - 1) {
    const std::uint64_t i = x + static_cast<std::uint64_t>(__builtin_ctz(lanes));
    cells[i] = static_cast<std::uint8_t>(Luminance(pixels[i]));
  }
}

// A row in runs of 32, the last run ending at the last pixel (and so taking
// some pixels of the run before it once more); a row shorter than a run in
// WholeLuminanceRun.
template <typename Pixels, typename Load>
BMPTRACE_TARGET_AVX2 inline void LevelsOfRow(Pixels pixels, std::uint64_t count, Load load, std::uint8_t* cells) {
  if (count < 32) {
    WholeLuminanceRun(pixels, count, cells);
    return;
  }
  std::uint64_t x = 0;
  for (; x + 32 <= count; x += 32) ThirtyTwoLevels(pixels, x, load, cells);
  if (x < count) ThirtyTwoLevels(pixels, count - 32, load, cells);
}

// The two halves of a vector, each a load of 16 bytes; the high one is
// loaded into both halves, which costs no shuffle beside the load.
BMPTRACE_TARGET_AVX2 inline __m256i LoadHalves(const void* low, const void* high) {
  return _mm256_blend_epi32(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                            _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(high))), 0xF0);
}

// Pixels of four bytes (blue, green, red and a fourth, which takes no
// part), each spread into the lanes' bytes (blue, green, green, red).
BMPTRACE_TARGET_AVX2 inline __m256i SpreadQuads(const void* low, const void* high) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 4, 5, 5, 6, 8, 9, 9, 10, 12, 13, 13, 14,  //
                                          0, 1, 1, 2, 4, 5, 5, 6, 8, 9, 9, 10, 12, 13, 13, 14);
  return _mm256_shuffle_epi8(LoadHalves(low, high), spread);
}

BMPTRACE_TARGET_AVX2 void LuminanceAvx2(const ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  auto load = [pixels](std::uint64_t at) BMPTRACE_TARGET_AVX2 { return SpreadQuads(pixels + at, pixels + at + 16); };
  LevelsOfRow(Quads{pixels}, count, load, cells);
}

// The same from the stored pixels of a 32-bit row, the bytes of colours.
BMPTRACE_TARGET_AVX2 void LuminanceStored32Avx2(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells) {
  auto load = [bytes](std::uint64_t at) BMPTRACE_TARGET_AVX2 {
    return SpreadQuads(bytes + 4 * at, bytes + 4 * (at + 16));
  };
  LevelsOfRow(Stored32{bytes}, count, load, cells);
}

// The same from stored 24-bit pixels: the low half of a vector loads the 16
// bytes from pixel `at`, the high half the 16 bytes that end with pixel at +
// 19, and each spreads its four pixels into lanes; so no load passes the
// last pixel of a run.
BMPTRACE_TARGET_AVX2 void LuminanceStored24Avx2(const std::uint8_t* bytes, std::uint64_t count, std::uint8_t* cells) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  auto load = [bytes, spread](std::uint64_t at) BMPTRACE_TARGET_AVX2 {
    return _mm256_shuffle_epi8(LoadHalves(bytes + 3 * at, bytes + 3 * (at + 16) - 4), spread);
  };
  LevelsOfRow(Stored24{bytes}, count, load, cells);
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

GreyOfStored32 SelectStoredLuminance32(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return LuminanceStored32Avx2;
#endif
  static_cast<void>(form);
#if defined(__wasm_simd128__)
  return LuminanceStoredBgra;
#else
  return nullptr;
#endif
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

void FillColourRow(const PixelArray& array, const std::uint8_t* from, ColorQuad* row) {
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

namespace {

// The greys of the row of the array at `from`, through pieces of kGreyPiece
// colours on the stack. Grey pixels are looked up in
// the greys of the 256 levels; 24-bit blue-green-red pixels are taken as
// stored where the form has such a build; the others become colours first.
struct PixelGreys {
  GreyOf grey;
  GreyOfStored24 grey24;
  // Stored four-byte pixels, red first and blue first, where the form reads
  // them as they lie (blue first: AVX2 and WebAssembly SIMD128; red first:
  // WebAssembly SIMD128); nullptr where it widens them.
  GreyOfStored32 rgba = nullptr;
  GreyOfStored32 bgra = nullptr;
  std::uint8_t ofLevel[256];
};

// The colours of a row of pixels of `bytes` bytes, red first or blue first,
// in pieces: the size and order fixed at compile time, so that the compiler
// rearranges many pixels at a time.
template <std::size_t bytes, bool rgb>
void GreysOfColourRow(const std::uint8_t* from, std::uint64_t width, const PixelGreys& greys, std::uint8_t* cells) {
  ColorQuad piece[kGreyPiece];
  for (std::uint64_t x = 0; x < width; x += kGreyPiece) {
    const std::uint64_t count = std::min<std::uint64_t>(kGreyPiece, width - x);
    const std::uint8_t* p = from + x * bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* pixel = p + i * bytes;
      piece[i] = rgb ? ColorQuad{pixel[2], pixel[1], pixel[0], 0} : ColorQuad{pixel[0], pixel[1], pixel[2], 0};
    }
    greys.grey(piece, count, cells + x);
  }
}

void GreysOfPixelRow(const PixelArray& array, const std::uint8_t* from, const PixelGreys& greys, std::uint8_t* cells) {
  const std::uint64_t width = static_cast<std::uint64_t>(array.width);
  if (array.format == PixelFormat::kGray8) {
    for (std::uint64_t x = 0; x < width; ++x) cells[x] = greys.ofLevel[from[x]];
    return;
  }
  if (array.format == PixelFormat::kBgr24 && greys.grey24 != nullptr) {
    greys.grey24(from, width, cells);
    return;
  }
  if (array.format == PixelFormat::kRgba32 && greys.rgba != nullptr) {
    greys.rgba(from, width, cells);
    return;
  }
  if (array.format == PixelFormat::kBgra32 && greys.bgra != nullptr) {
    greys.bgra(from, width, cells);
    return;
  }
  switch (array.format) {
    case PixelFormat::kRgb24: GreysOfColourRow<3, true>(from, width, greys, cells); break;
    case PixelFormat::kBgr24: GreysOfColourRow<3, false>(from, width, greys, cells); break;
    case PixelFormat::kRgba32: GreysOfColourRow<4, true>(from, width, greys, cells); break;
    default: GreysOfColourRow<4, false>(from, width, greys, cells); break;
  }
}

}  // namespace

void FillIntensityFromPixels(TraceState& state, const PixelArray& array) {
  PixelGreys greys;
  greys.grey = SelectLuminance(platform::ActiveCpuForm());
  greys.grey24 = SelectStoredLuminance24(platform::ActiveCpuForm());
  greys.bgra = SelectStoredLuminance32(platform::ActiveCpuForm());
#if defined(__wasm_simd128__)
  greys.rgba = LuminanceStoredRgba;
#endif
  ColorQuad levels[256];
  for (int v = 0; v < 256; ++v) {
    const std::uint8_t level = static_cast<std::uint8_t>(v);
    levels[v] = ColorQuad{level, level, level, 0};
  }
  greys.grey(levels, 256, greys.ofLevel);
  if (array.bands != nullptr) {
    ForEachStoredRow(array, [&](std::int32_t y, const std::uint8_t* from) {
      GreysOfPixelRow(array, from, greys, state.intensity.Row(static_cast<std::uint32_t>(y)));
    });
    return;
  }
  const std::uint64_t height = state.height;
  const std::uint64_t threads = TraceThreads(state);
  // A few bands a thread, so that a slow thread holds the others up little.
  const std::uint64_t bands = threads == 1 ? 1 : std::min<std::uint64_t>(height, 4 * threads);
  auto band = [&](std::uint64_t b) {
    for (std::uint64_t y = height * b / bands; y < height * (b + 1) / bands; ++y) {
      GreysOfPixelRow(array, array.pixels + y * array.stride, greys, state.intensity.Row(static_cast<std::uint32_t>(y)));
    }
  };
  ForEachJob(state, bands, band);
}

GreyRows IntensityRows(TraceState& state) {
  GreyRows rows;
  rows.cells = state.intensity.Row(0);
  rows.stride = state.intensity.Stride();
  return rows;
}

}  // namespace bmptrace
