// The literal 25-term sum of the smoothing for 16 lanes at once, with fused
// multiply-adds of single precision: the avx2 form's way of settling the
// steps where some window sum is a multiple of 159 (smoothing_strip.h).
#pragma once

#include "platform/cpu_features.h"

#ifdef BMPTRACE_CPU_AVX2_FORM

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "trace/edge_stages.h"
#include "trace/smoothing_strip.h"

namespace bmptrace::smoothing {

// Why one fused multiply-add is one step of the literal sum. A literal step
// takes p = weight × cell, t = double(p) × double(scale), and rounds
// t + double(sum) to single precision. Below, a unit is 2^-31.
// - p is a whole number below 159 × 256 < 2^16: exact as a float.
// - scale is 13506186 units, a whole number of 24 bits, so t is a whole
//   number of units below 2^40: exact in double.
// - sum is 0 until the first non-zero term, which is at least scale >= 2^-8
//   (2^23 units); from then on it is a float of 2^-8 or more, and every such
//   float is a whole number of units (its last bit is worth 2^-31 or more).
//   It stays below 159 × 255 × scale + 25 roundings < 2^9 (2^40 units).
// - So t + sum is a whole number of units below 2^41: exact in double.
// The literal step thus rounds the exact value p × scale + sum to single
// precision once, to nearest with ties to even, which is what a fused
// multiply-add of p, scale and sum gives. 25 of them in the literal order
// (x offset -2 first, each column top to bottom) give the literal sum,
// which lies in [0, 256), and truncation the literal result. That holds for
// every lane, whatever its N: where N is not a multiple of 159 it is N / 159.
constexpr double kScaleUnits = static_cast<double>(kSmoothingScale) * 2147483648.0;
static_assert(kScaleUnits == 13506186.0, "the scale is 13506186 units of 2^-31");
static_assert(kScaleUnits >= 8388608.0 && kScaleUnits < 16777216.0, "the scale is a float of the binade 2^-8");
static_assert(159.0 * 256.0 < 65536.0, "every product weight × cell is below 2^16");
static_assert(159.0 * 255.0 * kScaleUnits + 25 * 32768.0 < 1099511627776.0,
              "the sum, moved by 25 roundings of at most 2^-16, stays below 2^9");

// The literal results of lanes first .. first + 16 × vectors - 1 of step s
// (ring rows and columns as in SmoothSteps), into results[0 .. vectors - 1]:
// the sums of the vectors side by side, each in its own chain.
template <int vectors>
BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline void SettleFused(const Ring& ring, std::int64_t s, int first,
                                                                           Cells16* results) {
  const __m256 scale = _mm256_set1_ps(kSmoothingScale);
  const __m256i zero = _mm256_setzero_si256();
  // The 32-bit unpacking works within each half of the vector: `low` holds
  // lanes 0-3 and 8-11, `high` lanes 4-7 and 12-15, and the packing at the
  // end puts them back in order.
  __m256 low[vectors];
  __m256 high[vectors];
  for (int v = 0; v < vectors; ++v) low[v] = high[v] = _mm256_setzero_ps();
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const __m256i weight = _mm256_set1_epi16(static_cast<short>(kSmoothingKernel[i][j]));
      for (int v = 0; v < vectors; ++v) {
        const __m256i cells = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(ring.Row(s - 2 + j + 3 * i) + i + first + 16 * v));
        const __m256i products = _mm256_mullo_epi16(cells, weight);
        low[v] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(products, zero)), scale, low[v]);
        high[v] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(products, zero)), scale, high[v]);
      }
    }
  }
  for (int v = 0; v < vectors; ++v) {
    const __m256i packed = _mm256_packus_epi32(_mm256_cvttps_epi32(low[v]), _mm256_cvttps_epi32(high[v]));
    std::memcpy(&results[v], &packed, sizeof results[v]);
  }
}

}  // namespace bmptrace::smoothing

#endif
