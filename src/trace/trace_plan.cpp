#include "trace/trace_plan.h"

#include <algorithm>

#include "bitmap/depth_formats.h"
#include "bitmap/grey_rows.h"
#include "bitmap/row_band.h"
#include "bitmap/stored_size.h"
#include "platform/memory.h"
#include "trace/edge_stages.h"
#include "trace/plane.h"

namespace bmptrace {

namespace {

// The bands of the reader and the writer: a MiB, or on several threads a
// MiB a thread up to 2 MiB (trace/parallel.h, TraceRowRunner).
std::uint64_t RunnerBandBytes(std::uint32_t threads) {
  return threads <= 1 ? kBandBytes : kBandBytes * std::min<std::uint32_t>(threads, 2);
}

// The rows of a band of `bandBytes`, as BandRows gives them where the memory
// allows: as many as fit, at least 1, at most `rows`.
std::uint64_t FullBandRows(std::uint64_t rowSize, std::uint64_t rows, std::uint64_t bandBytes) {
  return std::max<std::uint64_t>(1, std::min<std::uint64_t>(rows, bandBytes / rowSize));
}

// What the fast reader takes beside the intensity plane. A file in memory is
// decoded where it lies. From a file, on several threads each reads its
// pieces of rows at their places, rows longer than a stack buffer into a
// buffer of its own; otherwise, or where the input cannot be read at
// places, the rows go through one band. At 16 bits a large picture looks
// each value's grey up in a table, a small one takes its rows through one
// row of colours.
std::uint64_t FastReaderBytes(std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t threads,
                              bool inMemory) {
  const std::uint64_t rowSize = RowSize(width, depth);
  const std::uint64_t rows = static_cast<std::uint64_t>(height);
  std::uint64_t placed = 0;
  if (!inMemory && threads > 1 && rowSize > kStackBandBytes) {
    const std::uint64_t pieceRows = std::max<std::uint64_t>(1, kPlacedPieceBytes / rowSize);
    placed = threads * (pieceRows * rowSize + kPieceSlack);
  }
  if (depth == 16) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * rows;
    if (pixels >= kValueTableLeast) return kValues16 + kValueChunkBytes + placed;
    return 4 * static_cast<std::uint64_t>(width);
  }
  if (inMemory) return 0;
  const std::uint64_t band = FullBandRows(rowSize, rows, RunnerBandBytes(threads)) * rowSize;
  return std::max(placed, band);
}

// What the writer takes: a band of the headers, the palette and whole rows
// (none for a height of 0: rows that come in blocks of their own), with its
// slack; 16-bit colours (the literal form's) go through a buffer
// on the stack where the band would be no larger.
std::uint64_t WriterBytes(std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t threads,
                          StageForm form) {
  const DepthFormat* format = FindDepthFormat(depth);
  const std::uint64_t rowSize = RowSize(width, depth);
  const std::uint64_t prefix = kHeadersBytes + (format != nullptr ? StoredPaletteBytes(*format) : 0);
  const std::uint64_t rows =
      height == 0 ? 0 : FullBandRows(rowSize, static_cast<std::uint64_t>(height), RunnerBandBytes(threads));
  const std::uint64_t band = prefix + rows * rowSize;
  if (form == StageForm::kReference && depth == 16 && band <= kStackBandBytes) return 0;
  return band + kBandSlack;
}

}  // namespace

Problem CheckStorable(std::int32_t width, std::int32_t height, std::int32_t depth) {
  return FitsInBmpFile(width, height, depth) ? Problem::kNone : Problem::kPictureTooLarge;
}

TracePlan PlanTrace(std::int32_t width, std::int32_t height, std::int32_t depth, PlanSource source,
                    PlanOutput output, std::uint32_t threads, StageForm form) {
  TracePlan plan;
  plan.width = width;
  plan.height = height;
  plan.depth = depth;
  plan.threads = std::max<std::uint32_t>(1, threads);
  plan.form = form;
  const std::uint32_t columns = static_cast<std::uint32_t>(width);
  const std::uint32_t rows = static_cast<std::uint32_t>(height);
  plan.pixels = std::uint64_t{columns} * rows;
  const std::uint64_t rowSize = RowSize(width, depth);
  plan.storedPixels = output == PlanOutput::kGreyPlane ? plan.pixels : rowSize * 8 / static_cast<std::uint64_t>(depth) * rows;
  const bool fast = form == StageForm::kFast;
  plan.magnitudeRows = fast ? SweepMagnitudeRows(rows) : rows;
  plan.directionRows = fast ? std::min(kDirectionRows, rows) : rows;
  plan.smoothingRun = fast && width >= 5 && height >= 5;
  plan.planeBytes = PlaneStride(columns, 1) * rows +
                    4 * PlaneStride(columns, 4) * (std::uint64_t{plan.magnitudeRows} + plan.directionRows) +
                    (plan.smoothingRun ? kSmoothingRunBytes : 0);
  plan.outputBytes = output == PlanOutput::kGreyPlane ? 0 : StoredFileBytes(width, height, depth);
  const std::uint64_t intensityBytes = PlaneStride(columns, 1) * rows;
  const std::uint64_t taken = output == PlanOutput::kTakenBlock ? plan.outputBytes : 0;

  if (!fast) {
    // The literal form reads into a grid of colours (none for a single
    // pixel) through one band, in turn, then fills the planes from the grid;
    // it writes from a grid again. A pixel array is made a grid first.
    const std::uint64_t gridBytes = plan.pixels > 1 ? 4 * plan.pixels : 0;
    const std::uint64_t readerBand =
        source != PlanSource::kBmpFile || depth == 16 ? 0 : FullBandRows(rowSize, rows, kBandBytes) * rowSize;
    plan.readBytes = gridBytes + readerBand;
    plan.writeBytes = output == PlanOutput::kGreyPlane ? 0 : gridBytes + WriterBytes(width, height, depth, 1, form);
    plan.peakBytes = std::max(plan.readBytes, plan.planeBytes + taken + std::max(gridBytes, plan.writeBytes));
    return plan;
  }

  // The fast form: while the picture is read only the intensity plane
  // exists; the other planes and the output's block come after it, and the
  // engine's stages and the writer take their buffers one after the other.
  plan.readBytes = source == PlanSource::kPixels
                       ? 0
                       : FastReaderBytes(width, height, depth, plan.threads, source == PlanSource::kBmpInMemory);
  plan.engineBytes = std::max(SmoothingScratchBytes(columns, rows, plan.threads),
                              MarkEdgesScratchBytes(columns, rows, plan.threads));
  plan.writeBytes = output == PlanOutput::kGreyPlane ? 0 : WriterBytes(width, height, depth, plan.threads, form);
  // Into a sink on several threads the file is written while the edges are
  // marked, from blocks of the sweep's own and a band for the headers alone
  // (or, where those blocks cannot be had, after the sweep, as above).
  const std::uint64_t blocks =
      output == PlanOutput::kBmpStream ? MarkEdgesWhileWritingBytes(columns, rows, depth, plan.threads) : 0;
  if (blocks != 0) plan.writeBytes = std::max(plan.writeBytes, blocks + WriterBytes(width, 0, depth, 1, form));
  plan.peakBytes = std::max(intensityBytes + plan.readBytes,
                            plan.planeBytes + taken + std::max(plan.engineBytes, plan.writeBytes));
  return plan;
}

Problem AdmitPlan(const TraceSettings& settings, const TracePlan& plan) {
  const std::uint64_t cost = std::max(plan.pixels, plan.storedPixels);
  if (settings.maxPixels != 0 && cost > settings.maxPixels) return Problem::kTooManyPixels;
  if (settings.maxMemory != 0 && plan.peakBytes > settings.maxMemory) return Problem::kMemoryLimit;
  if (!platform::CouldHold(plan.peakBytes) || !platform::SystemCouldGive(plan.peakBytes)) return Problem::kOutOfMemory;
  return Problem::kNone;
}

}  // namespace bmptrace
