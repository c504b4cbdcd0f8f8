// The fast form of the smoothing. It computes every cell with the same 25
// terms in the same order and the same roundings as ConvolveAt, and honours
// the in-place order: cell (x, y) reads the smoothed cells of columns x - 2
// and x - 1 and the smoothed cells (x, y - 2) and (x, y - 1). Cell (x, y)
// therefore needs (x - 1, y + 2) and (x, y - 1) finished, and must itself be
// read unsmoothed by (x - 1, ...) up to row y + 2: cells with equal 3x + y
// depend on nothing of each other, and are computed together.
//
// Columns are taken in strips of kLanes. Lane k smooths column x0 + k and
// runs 3 rows behind lane k - 1: at step s it computes row s - 3k. The strip
// keeps a small skewed copy of the cells around it, `ring`, where
// ring[r][c] holds cell (x0 - 2 + c, r - 3c). In that layout term (i, j) of
// every lane at step s lies in one run of kLanes values of row s - 2 + j + 3i,
// starting at c = i, and the results of step s form one run of row s + 6.
//
// Each cell is decided from the whole-number sum N of weight × cell over its
// window, in 16-bit lanes: the literal sum truncates to N / 159 unless N is
// a multiple of 159, and only then (N = 0 aside, a window of zeros) is the
// literal sum followed: in the avx2 form for all 16 lanes of the vector at
// once, or for both vectors of a strip when both need it, in fused
// multiply-adds of single precision, each one step of the literal sum
// (smoothing_fused.h); in
// the others from a table for a uniform window, term by term in exact whole
// numbers for a mixed one (see smoothing_strip.h for why this gives the
// literal result).
#include "trace/smoothing_fused.h"
#include "trace/smoothing_strip.h"
#include "trace/stage_forms.h"
#include "trace/trace_plan.h"

namespace bmptrace {

namespace {

using smoothing::Cells16;
using smoothing::Ring;

__attribute__((noinline)) void SettlePortable(const Ring& ring, std::int64_t s, int first, int vectors,
                                              const Cells16* quotients, const Cells16* multiple,
                                              const std::int64_t (&termUnits)[5][5],
                                              const std::uint16_t (&uniform)[256], Cells16* results) {
  for (int v = 0; v < vectors; ++v) {
    smoothing::SettleMultiples(ring, s, first + 16 * v, quotients[v], multiple[v], termUnits, uniform, results[v]);
  }
}

#ifdef BMPTRACE_CPU_AVX2_FORM
// Every lane at once, with no test of its window: the fused literal sum is
// the result of any lane (smoothing_fused.h).
BMPTRACE_TARGET_AVX2 __attribute__((noinline)) void SettleAvx2(const Ring& ring, std::int64_t s, int first, int vectors,
                                                               const Cells16*, const Cells16*,
                                                               const std::int64_t (&)[5][5],
                                                               const std::uint16_t (&)[256], Cells16* results) {
  if (vectors == 2) {
    smoothing::SettleFused<2>(ring, s, first, results);
  } else {
    smoothing::SettleFused<1>(ring, s, first, results);
  }
}
#endif

void TilesPortable(smoothing::StripSchedule& schedule) { smoothing::RunStripTiles<SettlePortable>(schedule); }
#ifdef BMPTRACE_CPU_AVX2_FORM
BMPTRACE_TARGET_AVX2 void TilesAvx2(smoothing::StripSchedule& schedule) {
  smoothing::RunStripTiles<SettleAvx2>(schedule);
}
// With a prefetch for writing ahead of the copies back: the lines of a row
// further down hold the cells the strip on the left wrote back, from another
// core, and this core has read them since, so that a plain prefetch would
// leave them shared and every store would have to ask for them again. On 8
// threads this took the copies back from about 1.6 times their time on one
// thread to 1.2 times.
BMPTRACE_TARGET_AVX2_WRITE_PREFETCH void TilesAvx2WritePrefetch(smoothing::StripSchedule& schedule) {
  smoothing::RunStripTiles<SettleAvx2>(schedule);
}
#endif

StageBuild SelectSmoothing(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2 && platform::HasWritePrefetch()) {
    return Avx2Build<smoothing::SmoothAll<SettleAvx2, TilesAvx2WritePrefetch>>;
  }
  return SelectStageBuild<smoothing::SmoothAll<SettlePortable, TilesPortable>,
                          smoothing::SmoothAll<SettleAvx2, TilesAvx2>>(form);
#else
  return SelectStageBuild<smoothing::SmoothAll<SettlePortable, TilesPortable>>(form);
#endif
}

}  // namespace

smoothing::SettleBuild* smoothing::SettleForForm(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return SettleAvx2;
#endif
  static_cast<void>(form);
  return SettlePortable;
}

// The block SmoothAll takes on several threads: the strips' controls (one
// more, for the block's alignment to a line) and the runs of its slots.
std::uint64_t SmoothingScratchBytes(std::uint32_t width, std::uint32_t height, std::uint32_t threads) {
  if (width < 5 || height < 5 || threads <= 1) return 0;
  const std::uint32_t strips = (width - 5) / smoothing::kLanes + 1;
  if (strips <= 1) return 0;
  const std::uint32_t slots = std::min(strips, 2 * threads + 2);
  return sizeof(smoothing::StripControl) * (std::uint64_t{strips} + 1) + sizeof(smoothing::StripRun) * slots;
}

void SmoothIntensityFast(TraceState& state) { SelectSmoothing(platform::ActiveCpuForm())(state); }

}  // namespace bmptrace
