// The inside of the one-sweep edge pass (mark_edges.cpp) in classes of a
// byte. Two or more cells from the border the double threshold decides every
// cell, and it asks of a magnitude only where it lies among the thresholds:
// below kLowThreshold, at it, above it and below kHighThreshold, at that, or
// above it. So inside the ring the sweep keeps that class of each cell, made
// straight from the smoothed bytes in 16-bit lanes (16 a vector), and runs
// the threshold on the classes in byte lanes (32 a vector).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/cpu_features.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/hysteresis_rows.h"

#ifdef BMPTRACE_CPU_AVX2_FORM
#include <immintrin.h>
#endif

namespace bmptrace {

// The class of V·V + H·H: 0 below kLowThreshold squared, 1 from it, 2 from
// (kLowThreshold + 1) squared, 3 from kHighThreshold squared, 4 above that
// (from (kHighThreshold + 1) squared). The classes grow with the magnitude,
// so the largest class of a window is strong exactly when its largest
// magnitude is, and kClassThresholds are the threshold's tests on classes.
constexpr Thresholds kClassThresholds{1, 2, 3, 4};

// A response beyond kResponseCap in size makes the cell strong whatever the
// other, and so does kResponseCap itself; with each response's size capped at
// it, a·a + b·b stays below 2^15 and in the same class as V·V + H·H
// (FastStages.CappedResponsesKeepTheClassOfEveryPair checks every pair).
constexpr std::int32_t kResponseCap = kHighThreshold + 2;
static_assert(kResponseCap * kResponseCap > kSquareThresholds.strongFrom, "a capped response alone is strong");
static_assert(2 * kResponseCap * kResponseCap < 32768, "capped squares fit 16-bit lanes");

template <typename Int>
__attribute__((always_inline)) inline Int ClassOfSquares(Int squares) {
  // Each test is -1 or 0 in a lane (1 or 0 for a single number).
  const Int below = (squares >= kSquareThresholds.weakFrom) + (squares >= kSquareThresholds.aboveLowFrom) +
                    (squares >= kSquareThresholds.highFrom) + (squares >= kSquareThresholds.strongFrom);
  if constexpr (sizeof(Int) == 4) {
    return below;
  } else {
    return -below;
  }
}

// The class of responses h and v, from their sizes capped at kResponseCap.
template <typename Int>
__attribute__((always_inline)) inline Int ClassOfResponses(Int h, Int v) {
  Int a = h < 0 ? -h : h;
  Int b = v < 0 ? -v : v;
  a = a < kResponseCap ? a : Int{} + kResponseCap;
  b = b < kResponseCap ? b : Int{} + kResponseCap;
  return ClassOfSquares(a * a + b * b);
}

// The classes of cells from .. width - 2 of the smoothed row `mid` between
// `up` and `down`; width is at least 3.
__attribute__((always_inline)) inline void ClassRow(const std::uint8_t* up, const std::uint8_t* mid,
                                                    const std::uint8_t* down, std::uint32_t width,
                                                    std::uint8_t* classes, std::uint32_t from = 1) {
  const std::uint32_t last = width - 2;
  std::uint32_t x = from;
  for (; x + 15 <= last; x += 16) {
    Shorts16 h;
    Shorts16 v;
    Responses(up, mid, down, x, h, v);
    StoreCells(classes + x, __builtin_convertvector(ClassOfResponses(h, v), Bytes16));
  }
  for (; x <= last; ++x) {
    std::int32_t h;
    std::int32_t v;
    Responses(up, mid, down, x, h, v);
    classes[x] = static_cast<std::uint8_t>(ClassOfResponses(h, v));
  }
}

#ifdef BMPTRACE_CPU_AVX2_FORM
// ClassRow in the avx2 form, 32 cells at a time, with what the compiler does
// not make of the vector types: each run of bytes widened as it is loaded, and
// sizes and caps as single instructions.
BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline __m256i WidenedAt(const std::uint8_t* cells) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)));
}

BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline __m256i ClassesAvx2(const std::uint8_t* up,
                                                                               const std::uint8_t* mid,
                                                                               const std::uint8_t* down,
                                                                               std::uint32_t x) {
  const __m256i upLeft = WidenedAt(up + x - 1);
  const __m256i upRight = WidenedAt(up + x + 1);
  const __m256i downLeft = WidenedAt(down + x - 1);
  const __m256i downRight = WidenedAt(down + x + 1);
  const __m256i midLeft = WidenedAt(mid + x - 1);
  const __m256i midRight = WidenedAt(mid + x + 1);
  const __m256i upCentre = WidenedAt(up + x);
  const __m256i downCentre = WidenedAt(down + x);
  auto add = [](__m256i a, __m256i b) __attribute__((always_inline, target("avx2"))) { return _mm256_add_epi16(a, b); };
  const __m256i left = add(add(upLeft, downLeft), add(midLeft, midLeft));
  const __m256i right = add(add(upRight, downRight), add(midRight, midRight));
  const __m256i below = add(add(downLeft, downRight), add(downCentre, downCentre));
  const __m256i above = add(add(upLeft, upRight), add(upCentre, upCentre));
  const __m256i cap = _mm256_set1_epi16(kResponseCap);
  const __m256i a = _mm256_min_epi16(_mm256_abs_epi16(_mm256_sub_epi16(left, right)), cap);
  const __m256i b = _mm256_min_epi16(_mm256_abs_epi16(_mm256_sub_epi16(below, above)), cap);
  const __m256i squares = add(_mm256_mullo_epi16(a, a), _mm256_mullo_epi16(b, b));
  auto from = [&squares](std::int32_t bound) __attribute__((always_inline, target("avx2"))) {
    return _mm256_cmpgt_epi16(squares, _mm256_set1_epi16(static_cast<std::int16_t>(bound - 1)));
  };
  // Each test is -1 or 0 in a lane.
  const __m256i below4 = add(add(from(kSquareThresholds.weakFrom), from(kSquareThresholds.aboveLowFrom)),
                             add(from(kSquareThresholds.highFrom), from(kSquareThresholds.strongFrom)));
  return _mm256_sub_epi16(_mm256_setzero_si256(), below4);
}

BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline void StoreClassesAvx2(const std::uint8_t* up,
                                                                                const std::uint8_t* mid,
                                                                                const std::uint8_t* down,
                                                                                std::uint32_t x,
                                                                                std::uint8_t* classes) {
  const __m256i packed = _mm256_packus_epi16(ClassesAvx2(up, mid, down, x), ClassesAvx2(up, mid, down, x + 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(classes + x), _mm256_permute4x64_epi64(packed, 0xD8));
}

BMPTRACE_TARGET_AVX2 inline void ClassRowAvx2(const std::uint8_t* up, const std::uint8_t* mid,
                                              const std::uint8_t* down, std::uint32_t width, std::uint8_t* classes) {
  const std::uint32_t last = width - 2;
  std::uint32_t x = 1;
  for (; x + 31 <= last; x += 32) StoreClassesAvx2(up, mid, down, x, classes);
  // The last 32 cells again, overlapping those before, when the row has as many.
  if (x <= last && last >= 32) {
    StoreClassesAvx2(up, mid, down, last - 31, classes);
    x = last + 1;
  }
  ClassRow(up, mid, down, width, classes, x);
}
#endif

// EdgeValue<kClassThresholds> of 32 cells, each test an equality, as no class
// is above 4: 0 for an edge, 255 for none.
__attribute__((always_inline)) inline Bytes32 ClassEdgeValues(Bytes32 m, Bytes32 near3, Bytes32 far5) {
  const auto edge = (m == 4) | ((m != 0) & ((near3 == 4) | ((m == 2) & (far5 == 4))));
  return reinterpret_cast<Bytes32>(~edge);
}

// Cells x0 .. x0 + count - 1 of row y into out[0 .. count - 1], from the
// class rows y - 2 .. y + 2 in rows[0 .. 4], as HysteresisRun does from
// magnitudes.
__attribute__((always_inline)) inline void ClassHysteresisRun(const std::uint8_t* const (&rows)[5], std::uint32_t x0,
                                                              std::uint32_t count, std::uint8_t* out) {
  // Column maxima over rows y - 1..y + 1 and y - 2..y + 2, columns x0 - 2 .. x0 + count + 1.
  std::uint8_t near[kHysteresisRun + 4];
  std::uint8_t far[kHysteresisRun + 4];
  const std::uint8_t* from[5];
  for (int i = 0; i < 5; ++i) from[i] = rows[i] + (x0 - 2);
  for (std::uint32_t c = 0; c < count + 4; ++c) {
    const std::uint8_t inner = std::max(std::max(from[1][c], from[2][c]), from[3][c]);
    near[c] = inner;
    far[c] = std::max(std::max(from[0][c], from[4][c]), inner);
  }
  const std::uint8_t* centre = from[2] + 2;
  // Cells c .. c + 31; they depend on the classes alone, so a run may
  // overlap the one before it.
  auto run = [&](std::uint32_t c) __attribute__((always_inline)) {
    auto at = [](const std::uint8_t* p) __attribute__((always_inline)) { return LoadCells<Bytes32>(p); };
    const Bytes32 near3 = Larger(Larger(at(near + c + 1), at(near + c + 2)), at(near + c + 3));
    const Bytes32 far5 =
        Larger(Larger(Larger(at(far + c), at(far + c + 1)), Larger(at(far + c + 2), at(far + c + 3))), at(far + c + 4));
    StoreCells(out + c, ClassEdgeValues(at(centre + c), near3, far5));
  };
  std::uint32_t c = 0;
  for (; c + 32 <= count; c += 32) run(c);
  if (c < count && count >= 32) {
    run(count - 32);
    c = count;
  }
  for (; c < count; ++c) {
    const std::int32_t near3 = std::max(std::max(near[c + 1], near[c + 2]), near[c + 3]);
    const std::int32_t far5 = std::max(std::max(std::max(far[c], far[c + 1]), std::max(far[c + 2], far[c + 3])), far[c + 4]);
    out[c] = static_cast<std::uint8_t>(EdgeValue<kClassThresholds>(std::int32_t{centre[c]}, near3, far5));
  }
}

// Cells 2 .. width - 3 of intensity row y from the class rows y - 2 .. y + 2
// in rows[0 .. 4]; width is at least 5.
__attribute__((always_inline)) inline void ClassHysteresisRow(const std::uint8_t* const (&rows)[5],
                                                              std::uint32_t width, std::uint8_t* intensity) {
  for (std::uint32_t x0 = 2; x0 + 2 < width; x0 += kHysteresisRun) {
    ClassHysteresisRun(rows, x0, std::min(kHysteresisRun, width - 2 - x0), intensity + x0);
  }
}

}  // namespace bmptrace
