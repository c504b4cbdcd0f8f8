// The body of the fast smoothing (smooth_intensity.cpp builds it once for
// each processor form). It is written with the compiler's portable vector
// types and whole numbers only, so every build gives the same bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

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
constexpr int kRingRows = 256;
static_assert((kRingRows & (kRingRows - 1)) == 0, "ring rows are found by masking");

// Why kRingRows rows keep every cell until it has been used. A ring row
// receives cells from plane rows kRowSpread apart (cell (x0 - 2 + c, y) goes
// to ring row y + 3c), and lane k runs 3k steps behind lane 0, so a plane row
// is finished kLastLaneLag steps after lane 0 computed it. At the start of a
// chunk at step s the fill reaches plane row s + kChunk - 1 + kWindowReach
// and so ring row s + kChunk - 1 + kWindowReach + kRowSpread; the oldest ring
// row still to be read belongs to the first plane row not yet copied back,
// s - kChunk - kLastLaneLag, whose first lane lies kResultRow rows further.
constexpr int kRowSpread = 3 * (kRingCells - 1);
constexpr int kLastLaneLag = 3 * (kLanes - 1);
static_assert(kRowSpread == 105 && kLastLaneLag == 93, "the spans the ring's size was chosen for");
constexpr int kRingRowsInUse = (kChunk - 1 + kWindowReach + kRowSpread) - (-kChunk - kLastLaneLag + kResultRow) + 1;
static_assert(kRingRowsInUse <= kRingRows, "a ring row is overwritten before it has been read");

// Cells are whole numbers 0 .. 255, so the ring holds them in 16 bits and the
// whole-number sums N below (at most 159 × 255) fit 16-bit lanes too.
typedef std::uint16_t Cells16 __attribute__((vector_size(32)));
typedef std::uint32_t Wide16 __attribute__((vector_size(64)));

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
// kSmoothingQuotientShift (edge_stages.h).

typedef std::uint64_t Quads4 __attribute__((vector_size(32)));

// Whether any lane of `mask` is set.
__attribute__((always_inline)) inline bool AnyLane(Cells16 mask) {
  const Quads4 quads = reinterpret_cast<Quads4>(mask);
  return ((quads[0] | quads[1]) | (quads[2] | quads[3])) != 0;
}

struct Ring {
  std::uint16_t cells[kRingRows][kRingCells];
  std::uint16_t* Row(std::int64_t r) { return cells[static_cast<std::uint64_t>(r) & (kRingRows - 1)]; }
  const std::uint16_t* Row(std::int64_t r) const { return cells[static_cast<std::uint64_t>(r) & (kRingRows - 1)]; }
};
static_assert(sizeof(Ring) == kSmoothingRingBytes, "the state's ring is one Ring");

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
}

// SettleMultiples as a function of its own in each build (smooth_intensity.cpp):
// few steps need it, and out of line it keeps the strip's loop small. Its
// vectors go by reference, so its calls do not depend on the vector ABI.
using SettleBuild = void(const Ring&, std::int64_t, int, const Cells16&, const Cells16&, const std::int64_t (&)[5][5],
                         const std::uint16_t (&)[256], Cells16&);

// The strip of columns x0 - 2 .. x0 + kLanes + 1 of the plane.
struct Strip {
  Plane<std::int32_t>& plane;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t x0;
};

// Copies plane row y of the strip into the ring: cell (x0 - 2 + c, y) goes to
// ring[y + 3c][c]. Rows and columns outside the picture give 0.
__attribute__((always_inline)) inline void FillRow(Ring& ring, const Strip& strip, std::int64_t y) {
  std::uint16_t cells[kRingCells] = {};
  const std::int64_t first = static_cast<std::int64_t>(strip.x0) - 2;
  if (y < static_cast<std::int64_t>(strip.height)) {
    const std::int32_t* row = strip.plane.Row(static_cast<std::uint32_t>(y)) + first;
    if (y + 16 < static_cast<std::int64_t>(strip.height)) {
      const std::int32_t* ahead = strip.plane.Row(static_cast<std::uint32_t>(y + 16)) + first;
      for (int line = 0; line < kRingCells; line += 16) __builtin_prefetch(ahead + line);
    }
    if (first + kRingCells <= static_cast<std::int64_t>(strip.width)) {
      for (int c = 0; c < kLanes; c += 16) {
        StoreCells(cells + c, __builtin_convertvector(LoadCells<Wide16>(row + c), Cells16));
      }
      for (int c = kLanes; c < kRingCells; ++c) cells[c] = static_cast<std::uint16_t>(row[c]);
    } else {
      const std::int64_t inside = static_cast<std::int64_t>(strip.width) - first;
      for (int c = 0; c < kRingCells && c < inside; ++c) cells[c] = static_cast<std::uint16_t>(row[c]);
    }
  }
#pragma GCC unroll 36
  for (int c = 0; c < kRingCells; ++c) ring.Row(y + 3 * c)[c] = cells[c];
}

// Copies the results of plane row y back: lane k's lie in ring[y + 3(k + 2)][k + 2].
__attribute__((always_inline)) inline void WriteRow(const Ring& ring, const Strip& strip, std::int64_t lanes,
                                                    std::int64_t y) {
  std::uint16_t results[kLanes];
#pragma GCC unroll 32
  for (int k = 0; k < kLanes; ++k) results[k] = ring.Row(y + 3 * (k + 2))[k + 2];
  std::int32_t* row = strip.plane.Row(static_cast<std::uint32_t>(y)) + strip.x0;
  if (lanes == kLanes) {
    for (int k = 0; k < kLanes; k += 16) StoreCells(row + k, __builtin_convertvector(LoadCells<Cells16>(results + k), Wide16));
    return;
  }
  for (std::int64_t k = 0; k < lanes; ++k) row[k] = results[k];
}

template <SettleBuild& settle>
__attribute__((always_inline)) inline void SmoothStrip(Plane<std::int32_t>& plane, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t x0,
                                                       const std::int64_t (&termUnits)[5][5],
                                                       const std::uint16_t (&uniform)[256], Ring& ring) {
  std::memset(&ring, 0, sizeof ring);  // cells above the picture stay 0
  const Strip strip{plane, width, height, x0};
  const std::int64_t lanes = static_cast<std::int64_t>(width - 2 - x0) < kLanes ? width - 2 - x0 : kLanes;
  const std::int64_t firstRow = 2;
  const std::int64_t lastRow = static_cast<std::int64_t>(height) - 3;
  const std::int64_t lastStep = lastRow + 3 * (lanes - 1);
  // Steps s .. s + kChunk - 1 read ring rows up to s + kChunk - 1 +
  // kWindowReach, whose cells come from plane rows up to that far down; step
  // s finishes row s - 3 (lanes - 1) of every lane.
  std::int64_t filled = 0;
  std::int64_t written = firstRow;
  for (std::int64_t s = firstRow; s <= lastStep; ++s) {
    if ((s - firstRow) % kChunk == 0) {
      for (; filled <= s + kChunk - 1 + kWindowReach; ++filled) FillRow(ring, strip, filled);
      for (; written <= std::min(s - 1 - 3 * (lanes - 1), lastRow); ++written) WriteRow(ring, strip, lanes, written);
    }
    // First the whole-number sum N of weight × cell of each lane, exact in
    // any order; where N is not a multiple of 159 the result is N / 159.
    Cells16 totals[kVectors] = {};
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const std::uint16_t* run = ring.Row(s - 2 + j + 3 * i) + i;
        const std::uint16_t weight = static_cast<std::uint16_t>(kSmoothingKernel[i][j]);
        for (int v = 0; v < kVectors; ++v) totals[v] += LoadCells<Cells16>(run + 16 * v) * weight;
      }
    }
    // The results go into ring row s + kResultRow, where later terms read
    // them; lanes outside the smoothed region keep the cell as it was.
    std::uint16_t* results = ring.Row(s + kResultRow) + 2;
    const bool allActive = lanes == kLanes && s - 3 * (kLanes - 1) >= firstRow && s <= lastRow;
    for (int v = 0; v < kVectors; ++v) {
      const Cells16 quotients = __builtin_convertvector(
          (__builtin_convertvector(totals[v], Wide16) * kSmoothingQuotientFactor) >> kSmoothingQuotientShift, Cells16);
      const Cells16 multiple = totals[v] == quotients * static_cast<std::uint16_t>(159);
      const bool any = AnyLane(multiple);
      Cells16 values = quotients;
      if (any) settle(ring, s, 16 * v, quotients, multiple, termUnits, uniform, values);
      if (allActive) {
        StoreCells(results + 16 * v, values);
        continue;
      }
      for (int e = 0; e < 16; ++e) {
        const std::int64_t k = 16 * v + e;
        const std::int64_t y = s - 3 * k;
        if (k < lanes && y >= firstRow && y <= lastRow) results[k] = values[e];
      }
    }
  }
  for (; written <= lastRow; ++written) WriteRow(ring, strip, lanes, written);
}

// Every strip in turn, through `ring`.
template <SettleBuild& settle>
__attribute__((always_inline)) inline void SmoothStrips(TraceState& state, const std::int64_t (&termUnits)[5][5],
                                                        const std::uint16_t (&uniform)[256], Ring& ring) {
  for (std::uint32_t x0 = 2; x0 <= state.width - 3; x0 += kLanes) {
    SmoothStrip<settle>(state.intensity, state.width, state.height, x0, termUnits, uniform, ring);
  }
}

// The same through a ring on the stack, in a frame of its own: only a caller
// that made the planes itself and then ran out of memory comes here.
template <SettleBuild& settle>
__attribute__((noinline)) void SmoothStripsOnStack(TraceState& state, const std::int64_t (&termUnits)[5][5],
                                                   const std::uint16_t (&uniform)[256]) {
  Ring ring;
  SmoothStrips<settle>(state, termUnits, uniform, ring);
}

template <SettleBuild& settle>
__attribute__((always_inline)) inline void SmoothAll(TraceState& state) {
  if (state.width < 5 || state.height < 5) return;
  // The scale in units of 2^-31, exactly (a float of the binade 2^-8).
  const std::int64_t scaleUnits = static_cast<std::int64_t>(static_cast<double>(kSmoothingScale) * 2147483648.0);
  std::int64_t termUnits[5][5];
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) termUnits[i][j] = kSmoothingKernel[i][j] * scaleUnits;
  }
  // The literal sum of a window of 25 cells of value v, for every v: the
  // product of each term in double, the running sum rounded to single
  // precision after every term.
  std::uint16_t uniform[256];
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
  // The ring taken with the planes; a caller that made the planes itself
  // gets one for this call, or, when memory runs out, one on the stack.
  Ring* ring = static_cast<Ring*>(state.smoothingRing);
  Ring* own = ring == nullptr ? static_cast<Ring*>(platform::Allocate(sizeof(Ring))) : nullptr;
  if (ring == nullptr) ring = own;
  if (ring == nullptr) {
    SmoothStripsOnStack<settle>(state, termUnits, uniform);
    return;
  }
  SmoothStrips<settle>(state, termUnits, uniform, *ring);
  platform::Release(own);
}

}  // namespace bmptrace::smoothing
