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
// a multiple of 159, and only then is the literal sum followed, from a table
// for a uniform window, term by term in exact whole numbers for a mixed one
// (see smoothing_strip.inc for why this gives the literal result).
#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/cpu_features.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace portable {
#include "trace/smoothing_strip.inc"
}  // namespace portable

#ifdef BMPTRACE_HAVE_AVX2_PATH
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "trace/smoothing_strip.inc"
}  // namespace avx2
#pragma GCC pop_options
#endif

void SmoothIntensityFast(TraceState& state) {
#ifdef BMPTRACE_HAVE_AVX2_PATH
  if (CpuHasAvx2()) {
    avx2::SmoothAll(state);
    return;
  }
#endif
  portable::SmoothAll(state);
}

}  // namespace bmptrace
