// The body of the fast smoothing (smooth_intensity.cpp builds it once for
// each processor form). It is written with the compiler's portable vector
// types and whole numbers only, so every build gives the same bits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/cpu_features.h"
#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/parallel.h"
#include "trace/smoothing_quotients.h"
#include "trace/smoothing_skew.h"
#include "trace/trace_state.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace bmptrace::smoothing {

constexpr int kLanes = 32;
constexpr int kVectors = kLanes / 16;
constexpr int kRingCells = kLanes + 4;  // the strip's columns and two on each side
// Step s reads ring rows s - 2 .. s + kWindowReach (term (i, j) lies in row
// s - 2 + j + 3i) and writes its results into ring row s + kResultRow (the
// centre term's row, which later steps read as smoothed).
constexpr int kWindowReach = 2 + 3 * 4;
constexpr int kResultRow = 6;
// Every kChunk steps the plane rows that the next steps read are copied into
// the ring and the rows whose every lane is finished are copied back, row by
// row.
constexpr int kChunk = 16;
// A strip beside others tells them how far it has written back every this
// many rows (and when it stops): a neighbour runs more than a tile behind.
constexpr int kRaiseRows = 4 * kChunk;
// Rows ahead of its copy back that a strip takes the lines of for writing.
constexpr int kWriteAhead = 16;
constexpr int kRingRows = 512;

// The ring holds ring rows base .. base + kRingRows - 1 in order, so that the
// copies into it and out of it go by a constant stride. Before a chunk's
// copies would run past its end, the rows still in use move to its start.
// A ring row receives cells from plane rows kRowSpread apart (cell
// (x0 - 2 + c, y) goes to ring row y + 3c), and lane k runs 3k steps behind
// lane 0, so a plane row is finished kLastLaneLag steps after lane 0
// computed it. At the start of a chunk at step s the fill reaches plane row
// s + kChunk - 1 + kWindowReach and so ring row s + kChunk - 1 + kWindowReach
// + kRowSpread; the oldest ring row still to be read is s - 2 or, if older,
// the first row of the copy back of the first plane row not yet copied
// back, s - kChunk - kLastLaneLag, whose first lane lies kResultRow rows
// further.
constexpr int kRowSpread = 3 * (kRingCells - 1);
constexpr int kLastLaneLag = 3 * (kLanes - 1);
static_assert(kRowSpread == 105 && kLastLaneLag == 93, "the spans the ring's size was chosen for");
constexpr int kRingRowsInUse = (kChunk - 1 + kWindowReach + kRowSpread) - (-kChunk - kLastLaneLag + kResultRow) + 1;
static_assert(2 * kRingRowsInUse <= kRingRows, "the rows in use fill at most half the ring, so they move rarely");

// Cells are whole numbers 0 .. 255, so the ring holds them in 16 bits and the
// whole-number sums N below (at most 159 × 255) fit 16-bit lanes too.
// (Cells16 in smoothing_quotients.h.)
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

// A running sum of the literal form, as a whole number of units of 2^-31, x
// (0 <= x < 2^40), rounded to 24 significant bits with ties to even: the
// rounding of the double sum to single precision. Every term (cell × weight
// × scale, scale = 13506186 units) and every float that the sum passes
// through is a whole number of units: the sum reaches 2 × scale > 2^-8 with
// its first term, and floats of 2^-8 and more are multiples of 2^-31.
__attribute__((always_inline)) inline std::int64_t RoundToSingle(std::int64_t x) {
  const int bits = 64 - __builtin_clzll(static_cast<std::uint64_t>(x) | 1);
  if (bits <= 24) return x;
  const int drop = bits - 24;
  const std::int64_t odd = (x >> drop) & 1;
  return ((x + (std::int64_t{1} << (drop - 1)) - 1 + odd) >> drop) << drop;
}

// Where the literal sum need not be followed term by term. The 25 terms add
// up to N × scale, N the whole-number sum of weight × cell (0 .. 159 × 255),
// and each of the 25 roundings to single precision moves the running sum,
// which stays below 256, by at most 2^-24 × 256: together by less than
// 25 × 2^-16 < 0.0004. scale lies just below 1/159, so N × scale = N / 159 -
// N × (1/159 - scale), and for N = 159q + r with r > 0 it lies between
// q + 0.00628 and q + 1 - 0.00628: the literal sum then truncates to q.
// Only where r = 0 (N × scale just below q, as in every uniform window) can
// the roundings decide between q and q - 1, and there the terms are added
// as the literal sum does. q is (N × kSmoothingQuotientFactor) >>
// kSmoothingQuotientShift (smoothing_quotients.h).

typedef std::uint64_t Quads4 __attribute__((vector_size(32)));

// Whether any lane of `mask` is set.
__attribute__((always_inline)) inline bool AnyLane(Cells16 mask) {
  const Quads4 quads = reinterpret_cast<Quads4>(mask);
  return ((quads[0] | quads[1]) | (quads[2] | quads[3])) != 0;
}

struct Ring {
  std::uint16_t cells[kRingRows][kRingCells];
  std::int64_t base;  // the ring row in cells[0]
  std::uint16_t* Row(std::int64_t r) { return cells[r - base]; }
  const std::uint16_t* Row(std::int64_t r) const { return cells[r - base]; }
  // Moves ring rows from .. to - 1 to the start.
  void Rebase(std::int64_t from, std::int64_t to) {
    std::memmove(cells[0], Row(from), static_cast<std::size_t>(to - from) * sizeof cells[0]);
    base = from;
  }
};
// From a cell of ring row r, column c, to that of row r + 3, column c + 1.
constexpr std::int64_t kDiagonalStride = 3 * kRingCells + 1;

// The results of the 16 lanes from lane `first` in step s, some of whose N
// are multiples of 159 (`multiple`), given their quotients q. Where such a
// window is uniform, of value q, the result is the literal sum of 25 equal
// cells, uniform[q]; a lane that holds a mixed one follows the literal sum
// term by term.
__attribute__((always_inline)) inline void SettleMultiples(const Ring& ring, std::int64_t s, int first,
                                                          const Cells16& quotients, const Cells16& multiple,
                                                          const std::int64_t (&termUnits)[5][5],
                                                          const std::uint16_t (&uniform)[256], Cells16& results) {
  Cells16 low = LoadCells<Cells16>(ring.Row(s - 2) + first);
  Cells16 high = low;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const Cells16 cells = LoadCells<Cells16>(ring.Row(s - 2 + j + 3 * i) + i + first);
      low = cells < low ? cells : low;
      high = cells > high ? cells : high;
    }
  }
  const Cells16 mixed = multiple & (low != high);
#if defined(__wasm_simd128__)
  // WebAssembly SIMD128: only the lanes that need it, found from the bits of
  // the masks; a mixed window by the literal steps themselves, each term's
  // product in double and the running sum rounded to single precision, which
  // scalar floating point does here in fewer steps than the whole numbers.
  const auto bitsOf = [](const Cells16& mask) {
    v128_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return static_cast<std::uint32_t>(wasm_i16x8_bitmask(halves[0])) |
           static_cast<std::uint32_t>(wasm_i16x8_bitmask(halves[1])) << 8;
  };
  const std::uint32_t mixedLanes = bitsOf(mixed);
  std::uint16_t settled[16];
  StoreCells(settled, quotients);
  for (std::uint32_t lanes = bitsOf(multiple) & ~mixedLanes; lanes != 0; lanes &= lanes - 1) {
    const int e = __builtin_ctz(lanes);
    settled[e] = uniform[settled[e]];
  }
  for (std::uint32_t lanes = mixedLanes; lanes != 0; lanes &= lanes - 1) {
    const int e = __builtin_ctz(lanes);
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const std::int32_t product = kSmoothingKernel[i][j] * ring.Row(s - 2 + j + 3 * i)[i + first + e];
        sum = static_cast<float>(static_cast<double>(product) * static_cast<double>(kSmoothingScale) +
                                 static_cast<double>(sum));
      }
    }
    settled[e] = static_cast<std::uint16_t>(sum);
  }
  results = LoadCells<Cells16>(settled);
  static_cast<void>(termUnits);
#else
  std::uint16_t looked[16];
  for (int e = 0; e < 16; ++e) looked[e] = uniform[quotients[e]];
  results = multiple ? LoadCells<Cells16>(looked) : quotients;
  for (int e = 0; e < 16; ++e) {
    if (mixed[e] == 0) continue;
    // The literal running sum as a whole number of 2^-31 (every term, and
    // every sum rounded to single precision, is one), rounded after each
    // term to 24 significant bits, ties to even.
    std::int64_t sum = 0;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        sum = RoundToSingle(sum + static_cast<std::int64_t>(ring.Row(s - 2 + j + 3 * i)[i + first + e]) * termUnits[i][j]);
      }
    }
    results[e] = static_cast<std::uint16_t>(sum >> 31);
  }
#endif
}

// The settling of a step with a multiple of 159 as a function of its own in
// each build (smooth_intensity.cpp): few steps need it, and out of line it
// keeps the strip's loop small. It settles `vectors` (1 or 2) vectors of 16
// lanes from lane `first`, the second from lane first + 16, at once, so
// that where both vectors of a step need it their literal sums run side by
// side. Its vectors go by pointer, so its calls do not depend on the vector
// ABI.
using SettleBuild = void(const Ring& ring, std::int64_t s, int first, int vectors, const Cells16* quotients,
                         const Cells16* multiple, const std::int64_t (&termUnits)[5][5],
                         const std::uint16_t (&uniform)[256], Cells16* results);

// The settling that the smoothing runs in `form` (smooth_intensity.cpp): in
// the avx2 form the fused literal sum of smoothing_fused.h, in the others
// SettleMultiples.
SettleBuild* SettleForForm(platform::CpuForm form);

// The tables SettleMultiples takes: the units of 2^-31 of each term's
// weight × scale, and the literal result of a uniform window of each value.
inline void MakeSettleTables(std::int64_t (&termUnits)[5][5], std::uint16_t (&uniform)[256]) {
  // The scale in units of 2^-31, exactly (a float of the binade 2^-8).
  const std::int64_t scaleUnits = static_cast<std::int64_t>(static_cast<double>(kSmoothingScale) * 2147483648.0);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) termUnits[i][j] = kSmoothingKernel[i][j] * scaleUnits;
  }
  // The literal sum of a window of 25 cells of value v, for every v: the
  // product of each term in double, the running sum rounded to single
  // precision after every term.
  for (int v = 0; v < 256; ++v) {
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const double term = static_cast<double>(kSmoothingKernel[i][j] * v) * static_cast<double>(kSmoothingScale);
        sum = static_cast<float>(term + static_cast<double>(sum));
      }
    }
    uniform[v] = static_cast<std::uint16_t>(sum);
  }
}

// The strip of columns x0 - 2 .. x0 + kLanes + 1 of the plane.
struct Strip {
  Plane<std::uint8_t>& plane;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t x0;
};

// 32 cells of bytes as the ring's 16-bit cells, and back, as shuffles of
// bytes: each 16-bit cell is its byte and a zero byte, in the order of the
// target's byte order.
constexpr bool kLowByteFirst = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
static_assert(kLowByteFirst || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__, "a byte order of either end");
__attribute__((always_inline)) inline void StoreSkewed(std::uint16_t* to, Bytes32 cells) {
  const Bytes32 zero = {};
  Bytes32 low;
  Bytes32 high;
  if constexpr (kLowByteFirst) {
    low = __builtin_shufflevector(cells, zero, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 8, 40, 9, 41, 10,
                                  42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47);
    high = __builtin_shufflevector(cells, zero, 16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55, 24, 56,
                                   25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
  } else {
    low = __builtin_shufflevector(zero, cells, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 8, 40, 9, 41, 10,
                                  42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47);
    high = __builtin_shufflevector(zero, cells, 16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55, 24, 56,
                                   25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
  }
  StoreCells(to, low);
  StoreCells(to + 16, high);
}
// The cells are below 256: their high bytes are 0.
__attribute__((always_inline)) inline Bytes32 LoadSkewed(const std::uint16_t* from) {
  const Bytes32 low = LoadCells<Bytes32>(from);
  const Bytes32 high = LoadCells<Bytes32>(from + 16);
  if constexpr (kLowByteFirst) {
    return __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38,
                                   40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62);
  } else {
    return __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39,
                                   41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63);
  }
}

// Where one strip's smoothing stands: its ring, the next step, the plane rows
// copied into the ring and those written back (from row 2), and for a strip
// of kLanes lanes the histories of its skewed copies (smoothing_skew.h) and
// the next ring row to go into the copy back.
struct StripRun {
  Ring ring;
  std::int64_t step;
  std::int64_t filled;
  std::int64_t written;
  std::int64_t backFrom;
  SkewHistory into;
  SkewHistory back;
};
static_assert(sizeof(StripRun) == kSmoothingRunBytes, "the state's block is one StripRun");
static_assert(kSkewLanes == kLanes && kRingCells - kSkewLanes == 4, "the skewed copies take all but 4 columns");

// Copies plane row y of the strip into the ring: cell (x0 - 2 + c, y) goes to
// ring[y + 3c][c]. Rows and columns outside the picture give 0.
// In a strip of kLanes lanes the columns 0 .. 31 go through the skew, which
// puts out all of ring row y: the cells from plane rows above y come from
// its history (from the picture's first row on, 0 above it). No step reads
// ring row y before plane row y is copied, and results enter it later.
__attribute__((always_inline)) inline void FillRow(StripRun& run, const Strip& strip, std::int64_t y) {
  Ring& ring = run.ring;
  std::uint16_t cells[kRingCells] = {};
  const std::int64_t first = static_cast<std::int64_t>(strip.x0) - 2;
  const bool whole = first + kRingCells <= static_cast<std::int64_t>(strip.width);
  if (y < static_cast<std::int64_t>(strip.height)) {
    const std::uint8_t* row = strip.plane.Row(static_cast<std::uint32_t>(y)) + first;
    if (y + 16 < static_cast<std::int64_t>(strip.height)) {
      const std::uint8_t* ahead = strip.plane.Row(static_cast<std::uint32_t>(y + 16)) + first;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + kRingCells - 1);
    }
    if (whole) {
      std::uint16_t* to = ring.Row(y);
      for (int c = kSkewLanes; c < kRingCells; ++c) to[kDiagonalStride * c] = row[c];
      StoreSkewed(to, SkewRow<true>(run.into, y, LoadCells<Bytes32>(row)));
      return;
    } else {
      const std::int64_t inside = static_cast<std::int64_t>(strip.width) - first;
      for (int c = 0; c < kRingCells && c < inside; ++c) cells[c] = static_cast<std::uint16_t>(row[c]);
    }
  } else if (whole) {
    std::uint16_t* to = ring.Row(y);
    for (int c = kSkewLanes; c < kRingCells; ++c) to[kDiagonalStride * c] = 0;
    StoreSkewed(to, SkewRow<true>(run.into, y, Bytes32{}));
    return;
  }
  std::uint16_t* to = ring.Row(y);
#pragma GCC unroll 36
  for (int c = 0; c < kRingCells; ++c) to[kDiagonalStride * c] = cells[c];
}

// Copies the results of plane row y back: lane k's lie in ring[y + 3(k + 2)][k + 2].
// In a strip of kLanes lanes they come out of the skew when ring row y + 99
// (lane 31's) goes in, after the ring rows before it from row 8 (lane 0's of
// row 2) on: each ring row goes in once the step that writes it has run.
__attribute__((always_inline)) inline void WriteRow(StripRun& run, const Strip& strip, std::int64_t lanes,
                                                    std::int64_t y) {
  const Ring& ring = run.ring;
  std::uint8_t* row = strip.plane.Row(static_cast<std::uint32_t>(y)) + strip.x0;
  // The lines of a row further down, for writing: the strip on the left
  // wrote into them last, from another core, long before.
  if (y + kWriteAhead < static_cast<std::int64_t>(strip.height)) {
    std::uint8_t* ahead = strip.plane.Row(static_cast<std::uint32_t>(y + kWriteAhead)) + strip.x0;
    __builtin_prefetch(ahead, 1);
    __builtin_prefetch(ahead + kLanes - 1, 1);
  }
  if (lanes == kLanes) {
    // The count in a local: the stores into the plane's bytes could
    // otherwise be taken to change it.
    Bytes32 cells = {};
    std::int64_t from = run.backFrom;
    for (; from <= y + kResultRow + kLastLaneLag; ++from) {
      cells = SkewRow<false>(run.back, from, LoadSkewed(ring.Row(from) + 2));
    }
    run.backFrom = from;
    StoreCells(row, cells);
    return;
  }
  const std::uint16_t* from = ring.Row(y + 3 * 2) + 2;
  for (std::int64_t k = 0; k < lanes; ++k) row[k] = static_cast<std::uint8_t>(from[kDiagonalStride * k]);
}

// The window of the 16 lanes from lane `first`. With V_i(r) the 16
// cells of ring row r from column first + i, term (i, j) of step s is
// V_i(s - 2 + j + 3i). The kernel is symmetric in i, so with U(r) = V_0(r) +
// V_4(r + 12) and W(r) = V_1(r) + V_3(r + 6) the window sum N of step s is
// (2, 4, 5, 4, 2) over U(s - 2 .. s + 2), (4, 9, 12, 9, 4) over W(s + 1 ..
// s + 5) and (5, 12, 15, 12, 5) over V_2(s + 4 .. s + 8), and each step
// brings one new U, one new W and one new V_2: five loads a step. A value
// kept from an earlier step is still the ring's: rows of V_0 and V_1 are
// smoothed before they enter the window (row r is written by step r - 6),
// rows of V_3 and V_4 leave it before they are smoothed, and of V_2 rows
// s + 4 and s + 5 are the results of the two steps before, kept as stored.
// Only results change ring rows here, and the copies into the ring between
// chunks touch none of the rows a window holds.
//
// The 16 lanes from lane 16 read the results of lanes 14 and 15 of a step
// before their own (columns 16 and 17 at rows written at least one step
// earlier) and nothing of that step's, and the lanes below them read columns
// 18 and 19 only while those are not yet smoothed (terms of i = 3 and 4, at
// least 11 steps before their row is written): so the two vectors of a
// strip may run each step side by side, their chains of steps apart.
template <int first>
struct VectorWindow {
  // At step s the lanes' cells of ring row s + k from column first + i, `at`
  // being ring row s: every row a step reads lies a fixed distance from it.
  __attribute__((always_inline)) static Cells16 Cells(const std::uint16_t* at, int k, int i) {
    return LoadCells<Cells16>(at + k * kRingCells + i + first);
  }

  // Every lane of the vector lies in the smoothed region from step allFrom
  // to allTo.
  static std::int64_t AllFrom(std::int64_t lanes) { return first + 16 <= lanes ? 2 + 3 * (first + 15) : INT64_MAX; }
  static std::int64_t AllTo(std::int64_t lastRow) { return lastRow + 3 * first; }

  // At step s, `phase` (mod 4) steps after the step the window started at,
  // U(s - 2 + k), W(s + 1 + k) and V_2(s + 4 + k) are in u, w and c at
  // (phase + k) mod 4: the new value of each step takes the place of the
  // oldest, and no value moves from one to another.
  Cells16 u[4];
  Cells16 w[4];
  Cells16 c[4];

  // The window of step s, `at` being ring row s.
  __attribute__((always_inline)) void Start(const std::uint16_t* at) {
    for (int k = 0; k < 4; ++k) {
      u[k] = Cells(at, -2 + k, 0) + Cells(at, 10 + k, 4);
      w[k] = Cells(at, 1 + k, 1) + Cells(at, 7 + k, 3);
      c[k] = Cells(at, 4 + k, 2);
    }
  }

  // The first half of step s (`at` ring row s), given the cell left of the
  // previous step's results (ring row s + 5, column first + 1): the
  // quotients N / 159 and the lanes whose N is a multiple of 159.
  template <int phase>
  __attribute__((always_inline)) void Sum(const std::uint16_t* at, std::uint16_t leftOfPrevious, Cells16& quotients,
                                          Cells16& multiple) {
    const Cells16 &u0 = u[phase], &u1 = u[(phase + 1) % 4], &u2 = u[(phase + 2) % 4], &u3 = u[(phase + 3) % 4];
    const Cells16 &w0 = w[phase], &w1 = w[(phase + 1) % 4], &w2 = w[(phase + 2) % 4], &w3 = w[(phase + 3) % 4];
    const Cells16 &c0 = c[phase], &c1 = c[(phase + 1) % 4], &c2 = c[(phase + 2) % 4], &c3 = c[(phase + 3) % 4];
    u4 = Cells(at, 2, 0) + Cells(at, 14, 4);
    outer = Cells(at, 11, 3);
    c4 = Cells(at, 8, 2);
    // V_1(s + 5) is the previous step's results one lane on, after the cell
    // left of them: built here rather than loaded across the store just made.
    Cells16 left = {};
    left[0] = leftOfPrevious;
    inner = __builtin_shufflevector(c1, left, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    // N, exact in any order: the terms of the previous step's results last,
    // so that the chain from one step to the next is short. Where N is not a
    // multiple of 159 the result is N / 159.
    const Cells16 ready = (((u0 + u4) * 2 + ((u1 + u3) + (w0 + outer)) * 4) + (((u2 + c0) + c4) * 5 + (w1 + w3) * 9)) +
                          (((w2 + c3) * 12) + c2 * 15);
    const Cells16 sum = ready + (inner * 4 + c1 * 12);
    Quotients(sum, quotients);
    // A sum of 0 is a window of zeros, whose every term and so whose literal
    // sum is 0: it needs no settling. Above and below the picture every
    // window is one. The test needs no quotient, so the branch on it does
    // not wait for the quotients.
    multiple = NonZeroMultiples(sum);
  }

  // The second half: stores the results `values` of step s (`at` ring row
  // s) and moves the window on.
  template <int phase>
  __attribute__((always_inline)) void Finish(std::uint16_t* at, std::int64_t s, Cells16 values, std::int64_t lanes,
                                             std::int64_t lastRow) {
    // The results go into ring row s + kResultRow, where later terms read
    // them; lanes outside the smoothed region keep the cell as it was.
    std::uint16_t* results = at + kResultRow * kRingCells + 2 + first;
    if (s >= AllFrom(lanes) && s <= AllTo(lastRow)) {
      StoreCells(results, values);
    } else {
      for (int e = 0; e < 16; ++e) {
        const std::int64_t k = first + e;
        const std::int64_t y = s - 3 * k;
        if (k < lanes && y >= 2 && y <= lastRow) results[e] = values[e];
      }
      values = LoadCells<Cells16>(results);
    }
    u[phase] = u4;
    w[phase] = inner + outer;
    c[(phase + 2) % 4] = values;
    c[phase] = c4;
  }

  // V_2(s + 5): the previous step's results.
  template <int phase>
  __attribute__((always_inline)) const Cells16& Previous() const {
    return c[(phase + 1) % 4];
  }

  Cells16 u4, outer, c4, inner;  // the new parts of the window in a step
};

// Steps from .. to - 1 of the strip's lanes.
template <SettleBuild& settle>
__attribute__((always_inline)) inline void StepsOfStrip(Ring& ring, std::int64_t from, std::int64_t to,
                                                        std::int64_t lanes, std::int64_t lastRow,
                                                        const std::int64_t (&termUnits)[5][5],
                                                        const std::uint16_t (&uniform)[256]) {
  static_assert(kLanes == 32, "a strip is two vectors");
  VectorWindow<0> low;
  low.Start(ring.Row(from));
  VectorWindow<16> high;  // in a strip of 16 lanes or fewer, unused (its cells lie in the ring all the same)
  high.Start(ring.Row(from));
  // Step s of the vectors, `phase` (mod 4) steps after `from`.
  auto step = [&](auto phase, std::int64_t s) __attribute__((always_inline)) {
    constexpr int p = decltype(phase)::value;
    std::uint16_t* const at = ring.Row(s);
    Cells16 quotients[2];
    Cells16 multiple[2];
    Cells16 values[2];
    if (lanes <= 16) {
      low.Sum<p>(at, at[5 * kRingCells + 1], quotients[0], multiple[0]);
      values[0] = quotients[0];
      if (AnyLane(multiple[0])) settle(ring, s, 0, 1, quotients, multiple, termUnits, uniform, values);
      low.Finish<p>(at, s, values[0], lanes, lastRow);
      return;
    }
    // Lane 15's result of the step before, the cell left of the high
    // vector's. Neither vector's step reads what the other's stores.
    low.Sum<p>(at, at[5 * kRingCells + 1], quotients[0], multiple[0]);
    high.Sum<p>(at, low.Previous<p>()[15], quotients[1], multiple[1]);
    values[0] = quotients[0];
    values[1] = quotients[1];
    if (AnyLane(multiple[0] | multiple[1])) {
      const bool lowSome = AnyLane(multiple[0]);
      const bool highSome = AnyLane(multiple[1]);
      const int which = lowSome ? 0 : 1;
      settle(ring, s, 16 * which, lowSome && highSome ? 2 : 1, quotients + which, multiple + which, termUnits,
             uniform, values + which);
    }
    low.Finish<p>(at, s, values[0], lanes, lastRow);
    high.Finish<p>(at, s, values[1], lanes, lastRow);
  };
  using Phase0 = std::integral_constant<int, 0>;
  using Phase1 = std::integral_constant<int, 1>;
  using Phase2 = std::integral_constant<int, 2>;
  using Phase3 = std::integral_constant<int, 3>;
  std::int64_t s = from;
  for (; s + 4 <= to; s += 4) {
    step(Phase0(), s);
    step(Phase1(), s + 1);
    step(Phase2(), s + 2);
    step(Phase3(), s + 3);
  }
  if (s < to) step(Phase0(), s++);
  if (s < to) step(Phase1(), s++);
  if (s < to) step(Phase2(), s);
}

// Readies `run` for the strip's first step; cells above the picture stay 0.
inline void StartStrip(StripRun& run) {
  std::memset(run.ring.cells, 0, sizeof run.ring.cells);
  run.ring.base = 0;
  run.step = 2;
  run.filled = 0;
  run.written = 2;
  run.backFrom = 2 + kResultRow;
  std::memset(&run.into, 0, sizeof run.into);
  std::memset(&run.back, 0, sizeof run.back);
}

// Runs the steps of the strip from column x0 from run.step up to `until`
// (a step where a chunk begins, or the end), and writes back the last rows
// when it reaches the end: true then. The strip reads the two columns left
// of it once the strip before it has finished them: before it copies plane
// row y into its ring, `before` (the rows that strip has written back, null
// when none runs beside it) must pass y. It counts its own in `done`, and
// wakes any thread of `workers` that sleeps on it.
template <SettleBuild& settle>
__attribute__((always_inline)) inline bool SmoothSteps(StripRun& run, Plane<std::uint8_t>& plane, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t x0, std::int64_t until,
                                                       const std::int64_t (&termUnits)[5][5],
                                                       const std::uint16_t (&uniform)[256], const Progress* before,
                                                       Progress* done, platform::Workers* workers) {
  Ring& ring = run.ring;
  const Strip strip{plane, width, height, x0};
  const std::int64_t lanes = static_cast<std::int64_t>(width - 2 - x0) < kLanes ? width - 2 - x0 : kLanes;
  const std::int64_t firstRow = 2;
  const std::int64_t lastRow = static_cast<std::int64_t>(height) - 3;
  const std::int64_t lastStep = lastRow + 3 * (lanes - 1);
  const std::int64_t end = std::min(until, lastStep + 1);
  // Steps s .. s + kChunk - 1 read ring rows up to s + kChunk - 1 +
  // kWindowReach, whose cells come from plane rows up to that far down; step
  // s finishes row s - 3 (lanes - 1) of every lane.
  std::int64_t filled = run.filled;
  std::int64_t written = run.written;
  // The counts go between cores: the left strip's is looked at again only
  // when the rows last seen no longer suffice, and this strip's own is
  // raised every kRaiseRows rows and when it stops, not every chunk.
  std::uint32_t seen = 0;
  std::int64_t raised = written;
  for (std::int64_t s = run.step; s < end;) {
    if ((s - firstRow) % kChunk == 0) {
      if (before != nullptr) {
        const std::uint32_t least =
            static_cast<std::uint32_t>(std::min<std::int64_t>(s + kChunk - 1 + kWindowReach, lastRow) + 1);
        if (seen < least) {
          seen = before->load(std::memory_order_acquire);
          if (seen < least) {
            platform::AwaitCount(workers, *before, least);
            seen = least;
          }
        }
      }
      const std::int64_t fillTo = s + kChunk - 1 + kWindowReach;
      if (fillTo + kRowSpread >= ring.base + kRingRows) {
        ring.Rebase(std::min(s - 2, written + kResultRow), filled + kRowSpread);
      }
      for (; filled <= fillTo; ++filled) FillRow(run, strip, filled);
      for (; written <= std::min(s - 1 - 3 * (lanes - 1), lastRow); ++written) WriteRow(run, strip, lanes, written);
      if (done != nullptr && written - raised >= kRaiseRows) {
        platform::RaiseCount(workers, *done, static_cast<std::uint32_t>(written));
        raised = written;
      }
    }
    const std::int64_t chunkEnd = std::min(end, s + kChunk - (s - firstRow) % kChunk);
    StepsOfStrip<settle>(ring, s, chunkEnd, lanes, lastRow, termUnits, uniform);
    s = chunkEnd;
  }
  run.step = end;
  run.filled = filled;
  if (end <= lastStep) {
    run.written = written;
    if (done != nullptr && written != raised) platform::RaiseCount(workers, *done, static_cast<std::uint32_t>(written));
    return false;
  }
  for (; written <= lastRow; ++written) WriteRow(run, strip, lanes, written);
  run.written = written;
  if (done != nullptr) platform::RaiseCount(workers, *done, static_cast<std::uint32_t>(written));
  return true;
}

// On several threads the strips run at once, each behind the one on its
// left: strip j copies a row only after strip j - 1 has written it back, so
// every cell is computed from the same cells as in turn. A strip runs in
// tiles of kTileSteps steps; after each the strip is free again, and any
// thread may take its next tile (its ring lives in one of `slots` shared
// places, strip j in place j % slots once strip j - slots is done). A
// thread goes on with the strip of its last tile while that may run, and
// otherwise takes the leftmost tile it can run, so a thread that loses its
// core for a while holds up only its own strip and those that wait for it,
// while the others go on with the strips to their left. A tile that moves
// to another thread takes its ring's rows in use along through the cache
// (going on with the same strip took 4-7 % less time on 6 threads than
// always taking the leftmost); tiles of 8 chunks took a sixth less time on
// 8 threads than tiles of 4, and tiles of 12 or 16 no less than 8.
constexpr std::int64_t kTileSteps = 8 * kChunk;

struct alignas(64) StripControl {
  enum : std::uint32_t { kWaiting, kBusy, kIdle, kDone };
  Progress written{2};  // rows 0 and 1 are never rewritten
  std::atomic<std::uint32_t> state{kWaiting};
};

struct StripSchedule {
  TraceState* state;
  const std::int64_t (*termUnits)[5][5];
  const std::uint16_t (*uniform)[256];
  std::uint32_t strips;
  std::uint32_t slots;
  StripControl* controls;  // one a strip
  StripRun* runs;          // one a slot
  std::atomic<std::uint32_t> finished{0};
  std::atomic<std::uint32_t> low{0};  // every strip left of it is done
  Progress changes{0};                 // tiles ended, for the threads that find none to run
  std::atomic<std::uint32_t> active{0};  // threads in RunStripTiles
};

// Whether a thread that found no tile to run may leave: only while more
// threads are at work than strips are left, so that every strip left keeps
// a thread.
inline bool LeaveTiles(StripSchedule& schedule) {
  std::uint32_t active = schedule.active.load(std::memory_order_acquire);
  for (;;) {
    const std::uint32_t left = schedule.strips - schedule.finished.load(std::memory_order_acquire);
    if (left >= active) return false;
    if (schedule.active.compare_exchange_weak(active, active - 1, std::memory_order_acq_rel)) return true;
  }
}

// Runs tiles until every strip is done, or until fewer strips are left than
// threads at work (the last strips of the picture): then the thread leaves
// and sleeps with the set's idle workers. A thread that finds no tile to run
// for a while (behind a thread that lost its core) sleeps until a tile ends.
template <SettleBuild& settle>
__attribute__((always_inline)) inline void RunStripTiles(StripSchedule& schedule) {
  TraceState& state = *schedule.state;
  const std::int64_t lastRow = static_cast<std::int64_t>(state.height) - 3;
  int idleScans = 0;
  schedule.active.fetch_add(1, std::memory_order_acq_rel);
  // Runs the next tile of strip j if it may run now: 1 when it ran, 0 when
  // it may not, -1 when no strip from j on may start yet.
  auto runTile = [&](std::uint32_t j) __attribute__((always_inline)) {
    StripControl& control = schedule.controls[j];
    std::uint32_t seen = control.state.load(std::memory_order_acquire);
    if (seen == StripControl::kDone) {
      std::uint32_t expected = j;  // the scan starts past the strips done
      schedule.low.compare_exchange_strong(expected, j + 1, std::memory_order_relaxed);
      return 0;
    }
    if (seen == StripControl::kBusy) return 0;
    // A strip starts only in a free place; no strip right of it has started.
    if (seen == StripControl::kWaiting && j >= schedule.slots &&
        schedule.controls[j - schedule.slots].state.load(std::memory_order_acquire) != StripControl::kDone) {
      return -1;
    }
    if (!control.state.compare_exchange_strong(seen, StripControl::kBusy, std::memory_order_acq_rel)) return 0;
    StripRun& run = schedule.runs[j % schedule.slots];
    if (seen == StripControl::kWaiting) StartStrip(run);
    // The tile's rows of the strip on the left must be written back.
    const std::int64_t until = run.step + kTileSteps;
    const Progress* before = j == 0 ? nullptr : &schedule.controls[j - 1].written;
    if (before != nullptr &&
        before->load(std::memory_order_acquire) <
            static_cast<std::uint32_t>(std::min<std::int64_t>(until + kChunk - 1 + kWindowReach, lastRow) + 1)) {
      control.state.store(StripControl::kIdle, std::memory_order_release);
      return 0;
    }
    const bool complete = SmoothSteps<settle>(run, state.intensity, state.width, state.height, 2 + j * kLanes, until,
                                              *schedule.termUnits, *schedule.uniform, before, &control.written,
                                              state.workers);
    control.state.store(complete ? StripControl::kDone : StripControl::kIdle, std::memory_order_release);
    if (complete) schedule.finished.fetch_add(1, std::memory_order_acq_rel);
    platform::BumpCount(state.workers, schedule.changes);
    return 1;
  };
  // The strip this thread ran last, which it goes on with while it can: its
  // ring is in this core's cache.
  std::uint32_t last = schedule.strips;
  while (schedule.finished.load(std::memory_order_acquire) < schedule.strips) {
    const std::uint32_t changes = schedule.changes.load(std::memory_order_acquire);
    bool ran = false;
    if (last < schedule.strips && runTile(last) == 1) ran = true;
    for (std::uint32_t j = schedule.low.load(std::memory_order_relaxed); j < schedule.strips && !ran; ++j) {
      const int outcome = runTile(j);
      if (outcome < 0) break;
      if (outcome == 1) {
        ran = true;
        last = j;
      }
    }
    if (ran) {
      idleScans = 0;
    } else if (LeaveTiles(schedule)) {
      return;
    } else if (++idleScans > 64) {
      platform::AwaitChange(state.workers, schedule.changes, changes);
    }
  }
}

// Every strip in turn, through `run`.
template <SettleBuild& settle>
__attribute__((always_inline)) inline void SmoothStrips(StripRun& run, TraceState& state,
                                                        const std::int64_t (&termUnits)[5][5],
                                                        const std::uint16_t (&uniform)[256]) {
  for (std::uint32_t x0 = 2; x0 <= state.width - 3; x0 += kLanes) {
    StartStrip(run);
    SmoothSteps<settle>(run, state.intensity, state.width, state.height, x0, INT64_MAX, termUnits, uniform, nullptr,
                        nullptr, nullptr);
  }
}

// RunStripTiles as a function of its own in each build (smooth_intensity.cpp),
// which the workers call: built for the processor form of the stage that
// hands it to them, as a lambda of the stage would not be.
using TileBuild = void(StripSchedule&);

template <SettleBuild& settle, TileBuild& runTiles>
__attribute__((always_inline)) inline void SmoothAll(TraceState& state) {
  if (state.width < 5 || state.height < 5) return;
  std::int64_t termUnits[5][5];
  std::uint16_t uniform[256];
  MakeSettleTables(termUnits, uniform);
  const std::uint32_t strips = (state.width - 5) / kLanes + 1;
  const std::uint32_t threads = TraceThreads(state);
  const std::uint32_t slots = std::min(strips, 2 * threads + 2);
  StripControl* controls = nullptr;
  StripRun* runs = nullptr;
  if (threads > 1 && strips > 1) {
    // alignas(64) of the controls: the block is placed on a line boundary.
    void* block = platform::Allocate(sizeof(StripControl) * (strips + 1) + sizeof(StripRun) * slots);
    if (block != nullptr) {
      const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(block) + 63) & ~std::uintptr_t{63};
      controls = reinterpret_cast<StripControl*>(at);
      runs = reinterpret_cast<StripRun*>(controls + strips);
      for (std::uint32_t j = 0; j < strips; ++j) new (&controls[j]) StripControl;
      StripSchedule schedule{&state, &termUnits, &uniform, strips, slots, controls, runs};
      auto work = [&schedule](std::uint64_t) { runTiles(schedule); };
      ForEachJob(state, threads, work);
      for (std::uint32_t j = 0; j < strips; ++j) controls[j].~StripControl();
      platform::Release(block);
      return;
    }
  }
  // One strip after another, through the run taken with the planes; a
  // caller that made the planes itself gets one for this call. When memory
  // runs out for it, the literal form, which needs none, gives the same
  // bytes: a run (kSmoothingRunBytes) is too large for a caller's stack.
  StripRun* run = static_cast<StripRun*>(state.smoothingRun);
  StripRun* own = run == nullptr ? static_cast<StripRun*>(platform::Allocate(sizeof(StripRun))) : nullptr;
  if (run == nullptr) run = own;
  if (run == nullptr) {
    SmoothIntensityReference(state);
    return;
  }
  SmoothStrips<settle>(*run, state, termUnits, uniform);
  platform::Release(own);
}

}  // namespace bmptrace::smoothing
