// The inside of the one-sweep edge pass (mark_edges.cpp) in classes of a
// byte. Two or more cells from the border the double threshold decides every
// cell, and it asks of a magnitude only where it lies among the thresholds:
// below kLowThreshold, at it, above it and below kHighThreshold, at that, or
// above it. So inside the ring the sweep keeps that class of each cell, made
// straight from the smoothed bytes in 16-bit lanes (16 a vector), and runs
// the threshold on the classes in byte lanes (32 a vector); the avx2 form,
// of long rows, keeps bits of the classes instead and runs it on 64-bit
// words (below).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/cpu_features.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/hysteresis_rows.h"

#ifdef BMPTRACE_CPU_AVX2_FORM
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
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

#if defined(__wasm_simd128__)
// ClassRow in WebAssembly SIMD128, 16 cells at a time, in two halves of 8
// 16-bit lanes: each row's bytes are widened with the widening instructions
// (the compiler makes byte shuffles of the portable form's conversions), and
// of the middle row only the columns beside the cells are read, as H alone
// reads it.
//
// The classes of cells x .. x + 7 (or x + 8 .. x + 15) from the widened
// columns left of, at and right of them in the rows above (u), at (m) and
// below (d).
__attribute__((always_inline)) inline v128_t ClassesOfEight(v128_t ul, v128_t u0, v128_t ur, v128_t ml, v128_t mr,
                                                            v128_t dl, v128_t d0, v128_t dr) {
  const v128_t h = wasm_i16x8_sub(wasm_i16x8_add(wasm_i16x8_add(ul, dl), wasm_i16x8_shl(ml, 1)),
                                  wasm_i16x8_add(wasm_i16x8_add(ur, dr), wasm_i16x8_shl(mr, 1)));
  const v128_t v = wasm_i16x8_sub(wasm_i16x8_add(wasm_i16x8_add(dl, dr), wasm_i16x8_shl(d0, 1)),
                                  wasm_i16x8_add(wasm_i16x8_add(ul, ur), wasm_i16x8_shl(u0, 1)));
  const v128_t cap = wasm_i16x8_splat(kResponseCap);
  const v128_t a = wasm_i16x8_min(wasm_i16x8_abs(h), cap);
  const v128_t b = wasm_i16x8_min(wasm_i16x8_abs(v), cap);
  const v128_t squares = wasm_i16x8_add(wasm_i16x8_mul(a, a), wasm_i16x8_mul(b, b));
  // Each test is -1 or 0 in a lane: their sum is minus the class.
  auto from = [squares](std::int32_t bound) __attribute__((always_inline)) {
    return wasm_i16x8_gt(squares, wasm_i16x8_splat(static_cast<std::int16_t>(bound - 1)));
  };
  const v128_t negated = wasm_i16x8_add(wasm_i16x8_add(from(kSquareThresholds.weakFrom), from(kSquareThresholds.aboveLowFrom)),
                                        wasm_i16x8_add(from(kSquareThresholds.highFrom), from(kSquareThresholds.strongFrom)));
  return wasm_i16x8_sub(wasm_i16x8_splat(0), negated);
}

// The classes of cells x .. x + 15 in bytes.
__attribute__((always_inline)) inline v128_t ClassesSimd128(const std::uint8_t* up, const std::uint8_t* mid,
                                                            const std::uint8_t* down, std::uint32_t x) {
  struct Halves {
    v128_t low;
    v128_t high;
  };
  auto widened = [](const std::uint8_t* p) __attribute__((always_inline)) {
    const v128_t bytes = wasm_v128_load(p);
    return Halves{wasm_u16x8_extend_low_u8x16(bytes), wasm_u16x8_extend_high_u8x16(bytes)};
  };
  const Halves ul = widened(up + x - 1), u0 = widened(up + x), ur = widened(up + x + 1);
  const Halves ml = widened(mid + x - 1), mr = widened(mid + x + 1);
  const Halves dl = widened(down + x - 1), d0 = widened(down + x), dr = widened(down + x + 1);
  return wasm_u8x16_narrow_i16x8(ClassesOfEight(ul.low, u0.low, ur.low, ml.low, mr.low, dl.low, d0.low, dr.low),
                                 ClassesOfEight(ul.high, u0.high, ur.high, ml.high, mr.high, dl.high, d0.high, dr.high));
}

__attribute__((always_inline)) inline void ClassRowSimd128(const std::uint8_t* up, const std::uint8_t* mid,
                                                           const std::uint8_t* down, std::uint32_t width,
                                                           std::uint8_t* classes) {
  const std::uint32_t last = width - 2;
  std::uint32_t x = 1;
  for (; x + 15 <= last; x += 16) wasm_v128_store(classes + x, ClassesSimd128(up, mid, down, x));
  // The last 16 cells again, overlapping those before, when the row has as many.
  if (x <= last && last >= 16) {
    wasm_v128_store(classes + last - 15, ClassesSimd128(up, mid, down, last - 15));
    x = last + 1;
  }
  ClassRow(up, mid, down, width, classes, x);
}
#endif

#ifdef BMPTRACE_CPU_AVX2_FORM
// ClassRow in the avx2 form, 32 cells at a time, with no shuffle of bytes:
// the 16-bit lanes of the 32 bytes of a row from x - 1 hold cells x - 1 + 2i
// (low byte) and x + 2i (high byte), and those of the bytes from x + 1 cells
// x + 1 + 2i and x + 2 + 2i. Split by a mask and a shift, they are the
// columns around the even cells x + 2i and the odd cells x + 2i + 1, whose
// classes are made 16 at a time and go back into the low and high bytes of
// the lanes: the order of the cells.
//
// The capped a·a + b·b of the even cells x + 2i and the odd cells x + 2i + 1.
struct SquaresAvx2 {
  __m256i even;
  __m256i odd;
};

BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline SquaresAvx2 SquaresAt(const std::uint8_t* up,
                                                                                const std::uint8_t* mid,
                                                                                const std::uint8_t* down,
                                                                                std::uint32_t x) {
  auto add = [](__m256i a, __m256i b) __attribute__((always_inline, target("avx2,fma"))) { return _mm256_add_epi16(a, b); };
  auto sub = [](__m256i a, __m256i b) __attribute__((always_inline, target("avx2,fma"))) { return _mm256_sub_epi16(a, b); };
  // Columns x - 1 + 2i, x + 2i, x + 1 + 2i and x + 2 + 2i of a row.
  struct Columns {
    __m256i at[4];
  };
  auto columns = [x](const std::uint8_t* row) __attribute__((always_inline, target("avx2,fma"))) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x - 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 1));
    return Columns{{_mm256_and_si256(before, low), _mm256_srli_epi16(before, 8), _mm256_and_si256(after, low),
                    _mm256_srli_epi16(after, 8)}};
  };
  const Columns u = columns(up);
  const Columns m = columns(mid);
  const Columns d = columns(down);
  // Each column's weighted sum down it, for H, and its difference of the
  // rows below and above, for V.
  __m256i across[4];
  __m256i downward[4];
  for (int c = 0; c < 4; ++c) {
    across[c] = add(add(u.at[c], d.at[c]), add(m.at[c], m.at[c]));
    downward[c] = sub(d.at[c], u.at[c]);
  }
  const __m256i cap = _mm256_set1_epi16(kResponseCap);
  auto size = [&cap](__m256i r) __attribute__((always_inline, target("avx2,fma"))) {
    return _mm256_min_epi16(_mm256_abs_epi16(r), cap);
  };
  // Of the cells whose columns are left, centre and right.
  auto squares = [&](int left, int centre, int right) __attribute__((always_inline, target("avx2,fma"))) {
    const __m256i a = size(sub(across[left], across[right]));
    const __m256i b = size(add(add(downward[left], downward[right]), add(downward[centre], downward[centre])));
    return add(_mm256_mullo_epi16(a, a), _mm256_mullo_epi16(b, b));
  };
  return SquaresAvx2{squares(0, 1, 2), squares(1, 2, 3)};
}

// Lanes of squares from `bound`: -1, and 0 below it.
BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline __m256i SquaresFrom(__m256i squares, std::int32_t bound) {
  return _mm256_cmpgt_epi16(squares, _mm256_set1_epi16(static_cast<std::int16_t>(bound - 1)));
}

// The classes of cells x .. x + 31 in bytes.
BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline __m256i ClassesAvx2(const std::uint8_t* up,
                                                                               const std::uint8_t* mid,
                                                                               const std::uint8_t* down,
                                                                               std::uint32_t x) {
  const SquaresAvx2 squares = SquaresAt(up, mid, down, x);
  // Minus the classes: each test is -1 or 0 in a lane.
  auto negated = [](__m256i s) __attribute__((always_inline, target("avx2,fma"))) {
    return _mm256_add_epi16(
        _mm256_add_epi16(SquaresFrom(s, kSquareThresholds.weakFrom), SquaresFrom(s, kSquareThresholds.aboveLowFrom)),
        _mm256_add_epi16(SquaresFrom(s, kSquareThresholds.highFrom), SquaresFrom(s, kSquareThresholds.strongFrom)));
  };
  // The even class in the low byte and the odd one in the high byte: minus
  // (-even - 256 × odd), exact in 16 bits as both are 0 .. 4.
  return _mm256_sub_epi16(_mm256_setzero_si256(),
                          _mm256_add_epi16(negated(squares.even), _mm256_slli_epi16(negated(squares.odd), 8)));
}

BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline void StoreClassesAvx2(const std::uint8_t* up,
                                                                                const std::uint8_t* mid,
                                                                                const std::uint8_t* down,
                                                                                std::uint32_t x,
                                                                                std::uint8_t* classes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(classes + x), ClassesAvx2(up, mid, down, x));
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

// In the avx2 form a row of at least kClassBitsFrom cells keeps, instead of
// its classes, three rows of bits of them, bit x of a row (bit x % 64 of its
// word x / 64) for cell x: class 4 (strong), class 0 (not even weak) and
// class 2 (weak and not at the thresholds, the cells a 5 × 5 window decides).
// The threshold then runs on 64 cells a word: the strong bits of five rows
// ORed down the columns and spread along the row by shifts. Each row of bits
// has ClassBitWords words, a spare beyond the last cell, and the three fit
// the row of `width` bytes a row of classes takes.
constexpr std::uint32_t kClassBitsFrom = 128;
constexpr std::uint64_t ClassBitWords(std::uint32_t width) { return width / 64 + 2; }
static_assert(3 * 8 * ClassBitWords(kClassBitsFrom) <= kClassBitsFrom, "the bit rows fit a row of classes");

// The bits of cells x .. x + 31 of class 4, of class 0 and of class 2, from
// tests of the squares of the even and odd cells, which a blend puts into
// the bytes of the cells in order.
struct ClassBits {
  std::uint32_t of[3];
};

BMPTRACE_TARGET_AVX2 __attribute__((always_inline)) inline ClassBits ClassBitsAt(const std::uint8_t* up,
                                                                                const std::uint8_t* mid,
                                                                                const std::uint8_t* down,
                                                                                std::uint32_t x) {
  const SquaresAvx2 squares = SquaresAt(up, mid, down, x);
  const __m256i odd = _mm256_set1_epi16(static_cast<std::int16_t>(0xFF00));
  auto bits = [&odd](__m256i even, __m256i odds) __attribute__((always_inline, target("avx2,fma"))) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_blendv_epi8(even, odds, odd)));
  };
  auto middle = [](__m256i s) __attribute__((always_inline, target("avx2,fma"))) {
    return _mm256_andnot_si256(SquaresFrom(s, kSquareThresholds.highFrom), SquaresFrom(s, kSquareThresholds.aboveLowFrom));
  };
  return ClassBits{{bits(SquaresFrom(squares.even, kSquareThresholds.strongFrom),
                         SquaresFrom(squares.odd, kSquareThresholds.strongFrom)),
                    ~bits(SquaresFrom(squares.even, kSquareThresholds.weakFrom),
                          SquaresFrom(squares.odd, kSquareThresholds.weakFrom)),
                    bits(middle(squares.even), middle(squares.odd))}};
}

// The bit rows of the classes of cells 1 .. width - 2 of the smoothed row
// `mid` between `up` and `down`, at `bits`: every bit of cells 0 and width -
// 1 and beyond is 0; width is at least kClassBitsFrom.
BMPTRACE_TARGET_AVX2 inline void ClassBitsRowAvx2(const std::uint8_t* up, const std::uint8_t* mid,
                                                  const std::uint8_t* down, std::uint32_t width, std::uint8_t* bits) {
  const std::uint64_t rowBytes = 8 * ClassBitWords(width);
  const std::uint32_t last = width - 2;
  // Cells 1 + 32k .. 32 + 32k in bits 1 .. 31 of 32-bit word k and bit 0 of
  // word k + 1.
  std::uint32_t carry[3] = {0, 0, 0};
  std::uint32_t x = 1;
  for (; x + 31 <= last; x += 32) {
    const ClassBits classes = ClassBitsAt(up, mid, down, x);
    for (int r = 0; r < 3; ++r) {
      const std::uint32_t cells = classes.of[r];
      const std::uint32_t word = (cells << 1) | carry[r];
      std::memcpy(bits + r * rowBytes + (x - 1) / 8, &word, 4);
      carry[r] = cells >> 31;
    }
  }
  for (int r = 0; r < 3; ++r) {
    std::memset(bits + r * rowBytes + (x - 1) / 8, 0, rowBytes - (x - 1) / 8);
    bits[r * rowBytes + (x - 1) / 8] = static_cast<std::uint8_t>(carry[r]);
  }
  // The last 32 cells again, overlapping those before, their bits ORed in
  // (the same bits where they overlap).
  if (x <= last) {
    const std::uint32_t from = last - 31;
    const ClassBits classes = ClassBitsAt(up, mid, down, from);
    for (int r = 0; r < 3; ++r) {
      std::uint8_t* at = bits + r * rowBytes + from / 8;
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      word |= std::uint64_t{classes.of[r]} << (from % 8);
      std::memcpy(at, &word, 8);
    }
  }
}

// Cells 2 .. width - 3 of intensity row y from the bit rows of rows y - 2 ..
// y + 2 in rows[0 .. 4]; width is at least kClassBitsFrom. It leaves the
// edge bits of row y in place of its bits of class 0, which nothing reads
// after.
BMPTRACE_TARGET_AVX2 inline void ClassBitsHysteresisRowAvx2(const std::uint8_t* const (&rows)[5], std::uint8_t* centre,
                                                            std::uint32_t width, std::uint8_t* intensity) {
  const std::uint64_t rowBytes = 8 * ClassBitWords(width);
  auto word = [](const std::uint8_t* p, std::uint64_t j) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * j, 8);
    return w;
  };
  // The strong bits of word j ORed down rows y - 1 .. y + 1 and y - 2 .. y + 2.
  auto column = [&](std::uint64_t j, std::uint64_t& near, std::uint64_t& far) __attribute__((always_inline)) {
    near = word(rows[1], j) | word(rows[2], j) | word(rows[3], j);
    far = near | word(rows[0], j) | word(rows[4], j);
  };
  std::uint8_t* edges = centre + rowBytes;
  const std::uint8_t* middle = centre + 2 * rowBytes;
  std::uint64_t nearBefore = 0;
  std::uint64_t farBefore = 0;
  std::uint64_t near;
  std::uint64_t far;
  column(0, near, far);
  const std::uint64_t words = (width + 63) / 64;
  for (std::uint64_t j = 0; j < words; ++j) {
    std::uint64_t nearAfter;
    std::uint64_t farAfter;
    column(j + 1, nearAfter, farAfter);
    // Bit i of a window's word: whether cell i - 1, i or i + 1 (i - 2 ..
    // i + 2) is strong, across the words' ends.
    const std::uint64_t near3 = near | (near << 1) | (nearBefore >> 63) | (near >> 1) | (nearAfter << 63);
    const std::uint64_t far5 = far | (far << 1) | (farBefore >> 63) | (far << 2) | (farBefore >> 62) | (far >> 1) |
                               (farAfter << 63) | (far >> 2) | (farAfter << 62);
    const std::uint64_t edge = word(centre, j) | (near3 & ~word(edges, j)) | (word(middle, j) & far5);
    std::memcpy(edges + 8 * j, &edge, 8);
    nearBefore = near;
    farBefore = far;
    near = nearAfter;
    far = farAfter;
  }
  // 32 cells from x: 0 where the bit is set, 255 where not.
  auto put = [&](std::uint32_t x) __attribute__((always_inline, target("avx2,fma"))) {
    std::uint64_t w;
    std::memcpy(&w, edges + x / 8, 8);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<std::int32_t>(w >> (x % 8))),
                                               _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                                                2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i hit = _mm256_and_si256(spread, _mm256_set1_epi64x(static_cast<std::int64_t>(0x8040201008040201)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(intensity + x), _mm256_cmpeq_epi8(hit, _mm256_setzero_si256()));
  };
  const std::uint32_t end = width - 2;
  std::uint32_t x = 2;
  for (; x + 32 <= end; x += 32) put(x);
  if (x < end) put(end - 32);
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
