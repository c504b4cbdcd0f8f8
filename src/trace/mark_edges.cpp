// The fast form of the three edge stages (gradients, suppression and the
// double threshold) in one sweep down the rows. Run one after another, the
// stages pass whole planes of magnitudes and directions between them; here
// each row of them is used as soon as it exists and then dropped, so the
// magnitude and direction planes hold only their last kMagnitudeRows and
// kDirectionRows rows (row y in row y mod that count), and every cell is
// visited once while it is in the cache. The edge map in `intensity` is the
// same, cell for cell, because at step t
//
//   - gradient row t reads intensity rows t - 1 .. t + 1, which still hold the
//     smoothed values: only rows above t - 1 have been rewritten;
//   - then the suppression rewrites intensity row t - 1 from magnitude rows
//     t - 2 .. t and the directions of row t - 1;
//   - then the double threshold rewrites row t - 2 from magnitude rows
//     t - 4 .. t, after that row's suppression, as when the stages run in turn.
//
// The double threshold rewrites every cell two or more from the border of a
// picture at least 5 × 5, so there only the ring one cell from the border
// keeps what the suppression gives: inside it no cell is suppressed and no
// direction formed.
//
// The magnitude rows hold V·V + H·H rather than the magnitude, its whole
// square root: the suppression, of the few cells it decides, takes the roots
// of the squares it compares. It reads them only in the rows and columns
// around the ring, so only those are formed. The threshold reads instead a
// byte class of each cell, where its magnitude lies among the thresholds
// (edge_class_rows.h), made for every cell straight from the smoothed bytes;
// in the avx2 form, of rows of 128 cells and more, bits of the three classes
// it tests, on which it runs 64 cells a word.
#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/bmp_encoder.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"
#include "trace/edge_class_rows.h"
#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/hysteresis_rows.h"
#include "trace/parallel.h"
#include "trace/suppression_rows.h"
#include "trace/trace_plan.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

// The rows `first` .. end - 1 of the edge map, which a sweep makes by
// itself: it rewrites only those rows of `intensity`, and keeps its own rows
// of magnitudes and directions. It reads the smoothed rows from first - 3 to
// end + 2; those of them that another band rewrites (inside rows 1 ..
// height - 2, outside the band) it reads from copies taken before any band
// began, `above` (rows first - 3 .. first - 1) and `below` (end .. end + 2).
// Rows 0 and height - 1 are never rewritten. One band of rows 1 .. height - 2
// is the whole sweep, and needs no copies.
struct EdgeBand {
  Plane<std::uint8_t>* intensity;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t first;
  std::uint32_t end;
  std::uint64_t stride;       // cells between the magnitude and direction rows
  std::int32_t* magnitude;    // kMagnitudeRows rows: row y in row y % kMagnitudeRows
  float* direction;           // kDirectionRows rows: row y in row y % kDirectionRows
  std::uint32_t ringRows;     // rows of `magnitude` to clear before the sweep
  std::int32_t* widened;      // kWidenedRows rows: smoothed row y widened in row y % kWidenedRows
  std::uint64_t copyStride;   // cells between the rows of the copies
  const std::uint8_t* above;
  const std::uint8_t* below;
  std::uint8_t* classes;      // kClassRows rows of bytes, `stride` apart: row y in row y % kClassRows
  const GreyRowPlaces* places;  // where the band's rows go once final, or null
};

template <bool kAvx2>
__attribute__((always_inline)) inline void SweepBand(const EdgeBand& band) {
  const std::uint32_t width = band.width;
  const std::uint32_t height = band.height;
  const std::uint32_t first = band.first;
  const std::uint32_t end = band.end;
  const bool threshold = width >= 5 && height >= 5;
  // Rows of bits of the classes rather than bytes (edge_class_rows.h).
#ifdef BMPTRACE_CPU_AVX2_FORM
  const bool classBits = kAvx2 && width >= kClassBitsFrom;
#endif
  auto magnitude = [&band](std::uint32_t y) { return band.magnitude + (y & (kMagnitudeRows - 1)) * band.stride; };
  auto direction = [&band](std::uint32_t y) { return band.direction + (y & (kDirectionRows - 1)) * band.stride; };
  auto widened = [&band](std::uint32_t y) { return band.widened + (y % kWidenedRows) * band.stride; };
  auto classes = [&band](std::uint32_t y) { return band.classes + (y & (kClassRows - 1)) * band.stride; };
  auto smoothed = [&band, first, end, height](std::uint32_t y) -> const std::uint8_t* {
    if (y >= 1 && y < first) return band.above + (y + 3 - first) * band.copyStride;
    if (y >= end && y + 1 < height) return band.below + (y - end) * band.copyStride;
    return band.intensity->Row(y);
  };
  auto widen = [&](std::uint32_t y) { WidenCells(smoothed(y), width, widened(y)); };
  // The frame of the magnitude and class rows reads as no gradient: the
  // first and last cell of a row are never written, row 0 starts zero and the
  // bottom row is cleared when the sweep reaches it.
  for (std::uint32_t r = 0; r < band.ringRows; ++r) {
    std::memset(band.magnitude + r * band.stride, 0, width * sizeof(std::int32_t));
  }
  if (threshold) {
    for (std::uint32_t r = 0; r < kClassRows; ++r) std::memset(band.classes + r * band.stride, 0, width);
  }
  // Step t makes gradient row t, then suppresses row t - 1 and thresholds
  // row t - 2, each inside the band only. Row t - 2 is then final: no later
  // step reads or rewrites it.
  const std::uint32_t firstStep = first > 3 ? first - 2 : 1;
  const std::uint32_t lastStep = std::min(height - 1, end + 1);
  std::uint32_t stored = first;  // the band's first row not yet in its place
  auto storeUpTo = [&](std::uint32_t until) {
    if (band.places == nullptr) return;
    for (; stored < until && stored < end; ++stored) {
      StoreGreyRowInPlace(*band.places, static_cast<std::int32_t>(stored), band.intensity->Row(stored));
    }
  };
  for (std::uint32_t t = firstStep; t <= lastStep; ++t) {
    if (t + 1 < height) {
      const std::uint8_t* up = smoothed(t - 1);
      const std::uint8_t* mid = smoothed(t);
      const std::uint8_t* down = smoothed(t + 1);
      float* directions = direction(t);
      std::int32_t* squares = magnitude(t);
      if (!threshold || t == 1 || t + 2 == height) {
        // Rows whose every cell the suppression decides.
        widen(t - 1);
        widen(t);
        widen(t + 1);
        GradientRow<true, true>(widened(t - 1), widened(t), widened(t + 1), width, squares, directions);
      } else if (t == 2 || t + 3 == height) {
        // Rows next to those, every square of which the suppression reads.
        widen(t - 1);
        widen(t);
        widen(t + 1);
        GradientRow<false, true>(widened(t - 1), widened(t), widened(t + 1), width, squares, directions);
      } else {
        // Only the squares around the cells of the ring.
        for (const std::uint32_t x : {1u, 2u, width - 3, width - 2}) {
          std::int32_t h;
          std::int32_t v;
          Responses(up, mid, down, x, h, v);
          squares[x] = h * h + v * v;
        }
      }
      if (threshold) {
        directions[1] = DirectionAt(up, mid, down, 1);
        directions[width - 2] = DirectionAt(up, mid, down, width - 2);
#ifdef BMPTRACE_CPU_AVX2_FORM
        if constexpr (kAvx2) {
          if (classBits) {
            ClassBitsRowAvx2(up, mid, down, width, classes(t));
          } else {
            ClassRowAvx2(up, mid, down, width, classes(t));
          }
        } else
#endif
        {
#if defined(__wasm_simd128__)
          ClassRowSimd128(up, mid, down, width, classes(t));
#else
          ClassRow(up, mid, down, width, classes(t));
#endif
        }
      }
    } else {
      std::memset(magnitude(t), 0, width * sizeof(std::int32_t));
      if (threshold) std::memset(classes(t), 0, width);
    }
    if (t >= 2 && t - 1 >= first && t - 1 < end) {
      const std::uint32_t y = t - 1;
      const std::int32_t* up = magnitude(y - 1);
      const std::int32_t* mid = magnitude(y);
      const std::int32_t* down = magnitude(y + 1);
      const float* directions = direction(y);
      std::uint8_t* cells = band.intensity->Row(y);
      if (!threshold || y == 1 || y + 2 == height) {
        // Through the widened row, whose smoothed cells no later step reads.
        widen(y);
        SuppressRow<true>(up, mid, down, directions, width, widened(y));
        NarrowCells(widened(y) + 1, width - 2, cells + 1);
      } else {
        for (const std::uint32_t x : {1u, width - 2}) {
          cells[x] = static_cast<std::uint8_t>(Suppressed<std::int32_t, float, true>(up, mid, down, directions, x, cells[x]));
        }
      }
    }
    if (threshold && t >= 4 && t - 2 >= first && t - 2 < end) {
      const std::uint32_t y = t - 2;
      const std::uint8_t* const rows[5] = {classes(y - 2), classes(y - 1), classes(y), classes(y + 1), classes(y + 2)};
#ifdef BMPTRACE_CPU_AVX2_FORM
      if (classBits) {
        ClassBitsHysteresisRowAvx2(rows, classes(y), width, band.intensity->Row(y));
      } else
#endif
      {
        ClassHysteresisRow(rows, width, band.intensity->Row(y));
      }
    }
    storeUpTo(t - 1);
  }
  storeUpTo(end);
}

// The band sweep in each processor form (platform/cpu_features.h), as the
// stage builds of stage_forms.h, for a band instead of a whole state.
void SweepBandPortable(const EdgeBand& band) { SweepBand<false>(band); }
#ifdef BMPTRACE_CPU_AVX2_FORM
BMPTRACE_TARGET_AVX2 void SweepBandAvx2(const EdgeBand& band) { SweepBand<true>(band); }
#endif

using BandSweep = void (*)(const EdgeBand&);
BandSweep SelectSweep(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return SweepBandAvx2;
#endif
  static_cast<void>(form);
  return SweepBandPortable;
}

// Rows of scratch a band of a sweep on several threads takes: its magnitude,
// widened and direction rows and class rows (of 4-byte cells, four rows of
// classes to one) and the six rows of bytes it copies.
constexpr std::uint32_t kBandScratchRows = kMagnitudeRows + kWidenedRows + kDirectionRows + kClassRows / 4;
constexpr std::uint32_t kBandCopyRows = 6;
// Bands of fewer rows would spend much on their copies and scratch rows
// beside their own (21 rows of scratch a band).
constexpr std::uint32_t kLeastBandRows = 64;

// The bands of a sweep of a picture `height` rows high on `threads` threads.
std::uint32_t SweepBands(std::uint32_t height, std::uint32_t threads) {
  return std::min(threads, std::max(1u, (height - 2) / kLeastBandRows));
}

// The scratch of a band: its magnitude and direction rows as far apart as the
// state's, `stride` cells, and its copies as far apart as the intensity rows,
// `copyStride`. Each band's scratch starts on a line, so that its 4-byte rows
// are aligned.
std::uint64_t SweepBandBytes(std::uint64_t stride, std::uint64_t copyStride) {
  return (kBandScratchRows * stride * sizeof(std::int32_t) + kBandCopyRows * copyStride + 63) / 64 * 64;
}

// The magnitude, widened, direction and class rows of one band, without
// its copies: what a worker of a sweep in blocks keeps for band after band.
std::uint64_t WorkerScratchBytes(std::uint64_t stride) {
  return (kBandScratchRows * stride * sizeof(std::int32_t) + 63) / 64 * 64;
}

// The band of rows first .. end - 1 with the scratch rows at `own` and the
// copies of the three rows above it and the three below at `copies`.
EdgeBand BandOf(TraceState& state, std::uint32_t first, std::uint32_t end, std::int32_t* own,
                const std::uint8_t* copies, const GreyRowPlaces* places) {
  const std::uint64_t stride = state.magnitude.Stride();
  const std::uint64_t copyStride = state.intensity.Stride();
  return EdgeBand{&state.intensity, state.width, state.height, first, end, stride, own,
                  reinterpret_cast<float*>(own + (kMagnitudeRows + kWidenedRows) * stride), kMagnitudeRows,
                  own + kMagnitudeRows * stride, copyStride, copies, copies + 3 * copyStride,
                  reinterpret_cast<std::uint8_t*>(own + (kMagnitudeRows + kWidenedRows + kDirectionRows) * stride),
                  places};
}

// Copies the smoothed rows from .. from + 2 that a band reads but another
// rewrites (those inside rows 1 .. height - 2) to `to`, rows of `copyStride`.
void CopyBoundaryRows(const TraceState& state, std::uint8_t* to, std::int64_t from) {
  const std::uint64_t copyStride = state.intensity.Stride();
  for (std::int64_t y = from; y < from + 3; ++y) {
    if (y >= 1 && y + 1 < static_cast<std::int64_t>(state.height)) {
      std::memcpy(to + (y - from) * copyStride, state.intensity.Row(static_cast<std::uint32_t>(y)), state.width);
    }
  }
}

// Blocks of stored rows a sweep in blocks holds at once: the one being
// written and those the sweep fills meanwhile. A band takes longer than the
// write of its block, so that several are swept at once.
constexpr std::uint64_t kRingBlocks = 4;
// Bands of a sweep in blocks hold at least this many rows.
constexpr std::uint64_t kLeastBlockBandRows = 16;

// How a sweep in blocks of a `width` × `height` picture for a file of
// `depth` bits on `threads` threads lays its bands, blocks and memory.
struct BlockLayout {
  std::uint64_t rowSize = 0;
  std::uint64_t bandRows = 0;
  std::uint64_t bands = 0;
  std::uint64_t blockBands = 0;
  std::uint64_t blocks = 0;
  std::uint64_t slots = 0;
  std::uint64_t handoffs = 0;
  std::uint32_t workers = 0;
  std::uint64_t scratchBytes = 0;  // a worker's
  std::uint64_t slotBytes = 0;
  std::uint64_t handoffAt = 0;     // the parts of the one block taken
  std::uint64_t ringAt = 0;
  std::uint64_t countsAt = 0;
  std::uint64_t bytes = 0;
};

// The sweep of a picture into StoredBlocks for a writer on the calling
// thread. Band j holds file rows j × bandRows up to the next band's first
// (file row 0 is the bottom picture row, so band j + 1 lies above band j in
// the picture), block k bands k × blockBands .., which are stored into slot
// k % slots of the ring. A band waits until the block that last used its
// slot is written; jobs are taken in increasing order, so that a job waits
// only for the writer and for lower jobs, and the writer only for jobs
// begun or that it runs itself (Await).
//
// A band reads three smoothed rows of each neighbour, which the neighbour
// rewrites: the band below rewrites its top rows first, the band above its
// bottom rows last. So each band, before it rewrites anything, copies its
// own top rows for the band above (a ring of `handoffs`, as many as bands
// can be under way) and the bottom rows of the band above for itself (in
// its worker's scratch); the bands do so in turn (`begun`), so that the
// band above rewrites nothing before they are copied.
struct BlockSweep {
  TraceState* state;
  BandSweep sweep;
  BlockLayout layout;
  std::uint64_t height;
  std::uint64_t rowOffset;   // the file offset of the stored rows
  unsigned char* scratch;    // for each worker, layout.scratchBytes: WorkerScratchBytes, then its three copied rows
  std::uint8_t* handoff;     // layout.handoffs times three copied rows
  std::uint8_t* ring;        // layout.slots slots of layout.slotBytes
  Progress* stored;          // for each block, its bands done
  GreyRowPlaces places;      // of block 0, at its slot
  const EdgeBlocksWriter* writer;
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stopped{false};
  Progress written{0};       // blocks written
  Progress begun{0};         // bands that have taken their copies
  Failure result;

  std::uint64_t BandsIn(std::uint64_t k) const {
    return std::min(layout.blockBands, layout.bands - k * layout.blockBands);
  }
  // Block k's bytes in its slot, at the place within a 64-byte line of
  // their place in the file (row_band.h).
  std::uint8_t* Slot(std::uint64_t k) const {
    const std::uint64_t fileAt = rowOffset + k * layout.blockBands * layout.bandRows * layout.rowSize;
    return ring + (k % layout.slots) * layout.slotBytes + fileAt % 64;
  }
  // The copies of the three rows below band j, which the band below takes.
  std::uint8_t* Handoff(std::uint64_t j) const {
    return handoff + (j % layout.handoffs) * 3 * state->intensity.Stride();
  }

  void Run(std::uint64_t j, std::uint32_t worker) {
    const std::uint64_t k = j / layout.blockBands;
    platform::Workers* workers = state->workers;
    if (k >= layout.slots) platform::AwaitCount(workers, written, static_cast<std::uint32_t>(k - layout.slots + 1));
    // The bands take their copies in turn, also once the writer has
    // stopped: then they take none and do nothing more.
    platform::AwaitCount(workers, begun, static_cast<std::uint32_t>(j));
    if (stopped.load(std::memory_order_seq_cst)) {
      platform::RaiseCount(workers, begun, static_cast<std::uint32_t>(j + 1));
      return;
    }
    // The band's picture rows lo .. hi - 1; rows 0 and height - 1 never change.
    const std::uint64_t lo = height - std::min(height, (j + 1) * layout.bandRows);
    const std::uint64_t hi = height - j * layout.bandRows;
    const std::uint32_t first = static_cast<std::uint32_t>(std::max<std::uint64_t>(lo, 1));
    const std::uint32_t end = static_cast<std::uint32_t>(std::min(hi, height - 1));
    unsigned char* own = scratch + worker * layout.scratchBytes;
    std::uint8_t* above = own + WorkerScratchBytes(state->magnitude.Stride());
    CopyBoundaryRows(*state, above, static_cast<std::int64_t>(first) - 3);
    if (j + 1 < layout.bands) CopyBoundaryRows(*state, Handoff(j + 1), first);
    platform::RaiseCount(workers, begun, static_cast<std::uint32_t>(j + 1));
    GreyRowPlaces placed = places;
    placed.pixels = Slot(k);
    placed.height = places.height - static_cast<std::int32_t>(k * layout.blockBands * layout.bandRows);
    if (hi == height) {
      StoreGreyRowInPlace(placed, static_cast<std::int32_t>(height - 1), state->intensity.Row(height - 1));
    }
    if (first < end) {
      // The rows above the band from the worker's copies, those below from
      // the copies the band below took.
      EdgeBand band = BandOf(*state, first, end, reinterpret_cast<std::int32_t*>(own), above, &placed);
      band.below = Handoff(j);
      sweep(band);
    }
    if (lo == 0) StoreGreyRowInPlace(placed, 0, state->intensity.Row(0));
    platform::BumpCount(workers, stored[k]);
  }

  // Block k once it is stored, on the writer's thread. While it is not, the
  // writer runs the untaken bands of it itself: a set that gives it no
  // thread, or threads slow to wake, never leave it waiting for a band that
  // nobody runs. Bands of later blocks it leaves to the workers.
  const std::uint8_t* Await(std::uint64_t k) {
    const std::uint32_t bandsIn = static_cast<std::uint32_t>(BandsIn(k));
    for (;;) {
      if (stored[k].load(std::memory_order_seq_cst) >= bandsIn) return Slot(k);
      std::uint64_t j = next.load(std::memory_order_relaxed);
      if (j < layout.bands && j / layout.blockBands <= k) {
        if (next.compare_exchange_weak(j, j + 1, std::memory_order_relaxed)) Run(j, 0);
        continue;
      }
      platform::AwaitCount(state->workers, stored[k], bandsIn);
    }
  }

  static const std::uint8_t* AwaitBlock(void* context, std::uint64_t k) {
    return static_cast<BlockSweep*>(context)->Await(k);
  }
  static void BlockWritten(void* context, std::uint64_t k) {
    BlockSweep& sweep = *static_cast<BlockSweep*>(context);
    platform::RaiseCount(sweep.state->workers, sweep.written, static_cast<std::uint32_t>(k + 1));
  }

  // Worker 0 writes; the others take bands until none is left. Once the
  // writer returns, done or failed, bands not yet begun do nothing, and
  // those waiting for a slot are let go.
  static void Work(void* context, std::uint32_t worker) {
    BlockSweep& sweep = *static_cast<BlockSweep*>(context);
    if (worker == 0) {
      StoredBlocks blocks;
      blocks.rows = sweep.layout.blockBands * sweep.layout.bandRows;
      blocks.await = AwaitBlock;
      blocks.written = BlockWritten;
      blocks.context = &sweep;
      sweep.result = sweep.writer->write(sweep.writer->context, blocks);
      sweep.stopped.store(true, std::memory_order_seq_cst);
      platform::RaiseCount(sweep.state->workers, sweep.written, UINT32_MAX);
      return;
    }
    for (;;) {
      const std::uint64_t j = sweep.next.fetch_add(1, std::memory_order_relaxed);
      if (j >= sweep.layout.bands) return;
      sweep.Run(j, worker);
    }
  }
};

// False where the sweep in blocks does not apply: one thread, or a picture
// too small for two bands.
bool LayBlocks(std::uint32_t width, std::uint32_t height, std::int32_t depth, std::uint32_t threads,
               BlockLayout& layout) {
  if (threads <= 1 || width < 5 || height < 5 || FindDepthFormat(depth) == nullptr) return false;
  layout.rowSize = RowSize(static_cast<std::int32_t>(width), depth);
  // Blocks of about half of kBandBytes, a band each, or bands of fewer rows
  // where that gives each thread about four; bands of at least
  // kLeastBlockBandRows rows.
  const std::uint64_t blockRows = std::max<std::uint64_t>(1, kBandBytes / layout.rowSize);
  const std::uint64_t rows = height;
  layout.bandRows = std::max<std::uint64_t>(kLeastBlockBandRows,
                                            std::min(blockRows / 2, (rows + 4 * threads - 1) / (4 * threads)));
  layout.bands = (rows + layout.bandRows - 1) / layout.bandRows;
  if (layout.bands < 2) return false;
  layout.blockBands = std::max<std::uint64_t>(1, blockRows / 2 / layout.bandRows);
  layout.blocks = (layout.bands + layout.blockBands - 1) / layout.blockBands;
  layout.slots = std::min(kRingBlocks, layout.blocks);
  // Bands under way at once: those of the blocks the ring holds. No more
  // threads could work; band j's handoff is then in use from the start of
  // band j - 1 to the end of band j.
  const std::uint64_t underWay = std::min(layout.bands, layout.slots * layout.blockBands);
  layout.workers = static_cast<std::uint32_t>(std::min<std::uint64_t>(threads, underWay));
  layout.handoffs = std::min(layout.bands, layout.slots * layout.blockBands + 1);
  const std::uint64_t copyRow = PlaneStride(width, 1);
  layout.scratchBytes = WorkerScratchBytes(PlaneStride(width, 4)) + (3 * copyRow + 63) / 64 * 64;
  layout.slotBytes = (layout.blockBands * layout.bandRows * layout.rowSize + 64 + 63) / 64 * 64;
  layout.handoffAt = layout.workers * layout.scratchBytes;
  layout.ringAt = layout.handoffAt + (layout.handoffs * 3 * copyRow + 63) / 64 * 64;
  layout.countsAt = layout.ringAt + layout.slots * layout.slotBytes;
  layout.bytes = layout.countsAt + (layout.blocks * sizeof(Progress) + 63) / 64 * 64;
  return true;
}

}  // namespace

std::uint64_t MarkEdgesWhileWritingBytes(std::uint32_t width, std::uint32_t height, std::int32_t depth,
                                         std::uint32_t threads) {
  BlockLayout layout;
  return LayBlocks(width, height, depth, threads, layout) ? layout.bytes : 0;
}

bool MarkEdgesWhileWriting(TraceState& state, const EdgeBlocksWriter& writer, Failure& written) {
  BlockLayout layout;
  if (!LayBlocks(state.width, state.height, state.sourceBitDepth, TraceThreads(state), layout)) return false;
  auto* memory = static_cast<unsigned char*>(platform::Allocate(layout.bytes));
  if (memory == nullptr) return false;
  BlockSweep sweep;
  sweep.state = &state;
  sweep.sweep = SelectSweep(platform::ActiveCpuForm());
  sweep.layout = layout;
  sweep.height = state.height;
  sweep.rowOffset = GreyRowsOffset(state.sourceBitDepth);
  sweep.scratch = memory;
  sweep.handoff = memory + layout.handoffAt;
  sweep.ring = memory + layout.ringAt;
  sweep.stored = reinterpret_cast<Progress*>(memory + layout.countsAt);
  for (std::uint64_t k = 0; k < layout.blocks; ++k) new (&sweep.stored[k]) Progress(0);
  PlaceGreyRowsInBlock(sweep.ring, 0, static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height),
                       state.sourceBitDepth, sweep.places);
  sweep.writer = &writer;
  platform::RunOnWorkers(state.workers, layout.workers, BlockSweep::Work, &sweep);
  for (std::uint64_t k = 0; k < layout.blocks; ++k) sweep.stored[k].~Progress();
  platform::Release(memory);
  written = sweep.result;
  return true;
}

std::uint64_t MarkEdgesScratchBytes(std::uint32_t width, std::uint32_t height, std::uint32_t threads) {
  if (width < 3 || height < 3) return 0;
  const std::uint32_t bands = SweepBands(height, threads);
  return bands > 1 ? std::uint64_t{bands} * SweepBandBytes(PlaneStride(width, 4), PlaneStride(width, 1)) : 0;
}

void MarkEdgesFast(TraceState& state, const GreyRowPlaces* places) {
  const std::uint32_t width = state.width;
  const std::uint32_t height = state.height;
  if (width < 3 || height < 3) return;
  // Rows 0 and height - 1 never change.
  if (places != nullptr) {
    StoreGreyRowInPlace(*places, 0, state.intensity.Row(0));
    StoreGreyRowInPlace(*places, static_cast<std::int32_t>(height - 1), state.intensity.Row(height - 1));
  }
  const BandSweep sweep = SelectSweep(platform::ActiveCpuForm());
  const std::uint32_t rows = height - 2;  // rows 1 .. height - 2 change
  const std::uint32_t bands = SweepBands(height, TraceThreads(state));
  const std::uint64_t stride = state.magnitude.Stride();
  const std::uint64_t copyStride = state.intensity.Stride();
  const std::uint64_t bandBytes = SweepBandBytes(stride, copyStride);
  auto* scratch = bands > 1 ? static_cast<unsigned char*>(platform::Allocate(std::uint64_t{bands} * bandBytes)) : nullptr;
  if (scratch == nullptr) {
    const std::uint32_t ringRows = std::min(kMagnitudeRows, height);
    const EdgeBand whole{&state.intensity, width, height, 1, height - 1, stride, state.magnitude.Row(0),
                         state.direction.Row(0), ringRows, state.magnitude.Row(ringRows), copyStride, nullptr, nullptr,
                         reinterpret_cast<std::uint8_t*>(state.magnitude.Row(ringRows + kWidenedRows)), places};
    sweep(whole);
    return;
  }
  // Band b holds rows 1 + rows × b / bands up to the next band's first.
  auto firstRow = [&](std::uint32_t b) {
    return 1 + static_cast<std::uint32_t>(std::uint64_t{rows} * b / bands);
  };
  // Band b's scratch: its magnitude, widened and direction rows, then the three
  // rows above it and the three below.
  auto copies = [&](std::uint32_t b) {
    return reinterpret_cast<std::uint8_t*>(scratch + b * bandBytes + kBandScratchRows * stride * sizeof(std::int32_t));
  };
  for (std::uint32_t b = 0; b < bands; ++b) {
    CopyBoundaryRows(state, copies(b), static_cast<std::int64_t>(firstRow(b)) - 3);
    CopyBoundaryRows(state, copies(b) + 3 * copyStride, firstRow(b + 1));
  }
  auto run = [&](std::uint64_t job) {
    const std::uint32_t b = static_cast<std::uint32_t>(job);
    auto* own = reinterpret_cast<std::int32_t*>(scratch + b * bandBytes);
    sweep(BandOf(state, firstRow(b), firstRow(b + 1), own, copies(b), places));
  };
  ForEachJob(state, bands, run);
  platform::Release(scratch);
}

}  // namespace bmptrace
