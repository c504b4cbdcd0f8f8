// The working state of one trace, shared by every stage, and the stages in the
// order in which a trace runs them:
//
//   LoadIntensity      read the input and fill `intensity` with luminance
//   SmoothIntensity    5 × 5 Gaussian smoothing of `intensity`, in place
//   ComputeGradients   `magnitude` and quantised `direction` from `intensity`
//   SuppressNonMaxima  0 / 255 into `intensity` at local maxima along `direction`
//   ApplyHysteresis    0 / 255 into the interior of `intensity` from `magnitude`
//   SaveEdgeImage      write `intensity` as a grey picture of the input's depth
//
// MarkEdges runs the three middle stages: in the reference form one after
// the other, in the fast form as one sweep down the rows, which needs only
// the last few rows of `magnitude` and `direction`: in that form those two
// planes are only that many rows high.
//
// Each stage works on the TraceState it is given, the working buffers of
// one trace: a caller may trace on one thread while other states trace on
// others. The tracer's settings (trace/trace_settings.h) and the call's
// source and output (trace/trace_io.h) are passed beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "platform/workers.h"
#include "trace/plane.h"
#include "trace/stage_form.h"
#include "trace/trace_io.h"
#include "trace/trace_plan.h"
#include "trace/trace_settings.h"

namespace bmptrace {

class BitmapImage;
struct GreyRowPlaces;
struct StoredBlocks;

// The narrow paths of BMPTrace, each with its terminating zero, fit in this
// many bytes; the tracer's paths have no such limit.
constexpr std::size_t kPathCapacity = 200;

struct TraceState {
  std::int8_t sourceBitDepth = 0;  // depth of the input picture, and of the output
  std::uint32_t width = 0;         // size of the input picture, at least 1 × 1
  std::uint32_t height = 0;
  Plane<std::int32_t> magnitude;   // gradient magnitude
  Plane<float> direction;          // 0, 45, 90, 135 degrees, or -1
  // Luminance, then smoothed values, then the edge map: whole numbers 0 .. 255
  // at every stage, so a byte a cell, which the stages read as whole numbers.
  Plane<std::uint8_t> intensity;
  // kSmoothingRunBytes for the fast smoothing, taken and released with the
  // planes (null in the reference form: the smoothing then takes its own).
  void* smoothingRun = nullptr;
  // The threads the stages may share a picture among, and the set they come
  // from, as the settings of the trace give them (StateFor); with no set the
  // stages run on the calling thread alone. The bytes are the same for every
  // count.
  std::uint32_t threads = 1;
  platform::Workers* workers = nullptr;
};

// The working state of a trace on the threads of `settings`.
inline TraceState StateFor(const TraceSettings& settings) {
  TraceState state;
  state.threads = settings.threads;
  state.workers = settings.workers;
  return state;
}

// How LoadIntensity admits the picture once its header is read: by its plan
// (trace/trace_plan.h) within the limits of `settings` (null: none, only
// what the system can give), for a trace whose output goes to `output`.
struct Admission {
  const TraceSettings* settings = nullptr;
  PlanOutput output = PlanOutput::kBmpFile;
};

// Reads the picture from `source`, admitted from its header alone before any
// pixel memory is taken, records its size and depth in `state`, creates the
// three planes as the plan sizes them (every cell zero; for the fast form
// `magnitude` and `direction` only as high as MarkEdges needs them) and
// fills `intensity` with the luminance of every pixel. On failure no plane
// exists and `state` is unchanged.
Failure LoadIntensity(TraceState& state, const PictureSource& source, const Admission& admission = {},
                      StageForm form = DefaultStageForm());

// The same from a pixel array, read where it lies, after it has been
// admitted by the plan `plan`: the luminance of each pixel as that of the
// same pixel of a 24-bit BMP file, row by row on the state's threads.
Failure LoadIntensityFromPixels(TraceState& state, const PixelArray& array, const TracePlan& plan,
                                StageForm form = DefaultStageForm());

void SmoothIntensity(TraceState& state, StageForm form = DefaultStageForm());
// ComputeGradients, SuppressNonMaxima and ApplyHysteresis in turn (their
// literal forms, edge_stages.h); the fast form makes the same edge map in one
// sweep down the rows. Given `places` (the fast form, a picture at least 5
// × 5), the fast form also stores every row of the edge map there as soon as
// it is final, while it is in the cache.
void MarkEdges(TraceState& state, StageForm form = DefaultStageForm(), const GreyRowPlaces* places = nullptr);

// MarkEdges in the fast form on the state's threads while `write` runs on
// the calling thread, given the edge map's rows stored for a grey BMP file
// of the state's depth in blocks in the file's order (StoredBlocks): each
// block is stored by the sweep as soon as its rows are final, and the sweep
// runs at most a few blocks ahead of the writer. False, with nothing done,
// on one thread, for pictures of too few rows, or when the memory for it
// cannot be had; otherwise true with `written` what `write` returned.
struct EdgeBlocksWriter {
  Failure (*write)(void* context, const StoredBlocks& blocks) = nullptr;
  void* context = nullptr;
};
bool MarkEdgesWhileWriting(TraceState& state, const EdgeBlocksWriter& writer, Failure& written);

// Writes `intensity` as a grey picture of the recorded size and depth to
// `output`: its sink, or its memory. The fast form writes the intensity
// plane's rows as they are, and then releases the plane; with `placed`, the
// rows are in their places in the output's memory already (MarkEdges), and
// only the headers are written.
Failure SaveEdgeImage(TraceState& state, EdgeOutput& output, StageForm form = DefaultStageForm(), bool placed = false);

// MarkEdges and SaveEdgeImage of the fast form at once, into the output's
// sink, on the state's threads (MarkEdgesWhileWriting): false, with nothing
// done, where that does not apply; otherwise true with `failure` what the
// write gives, and the intensity plane released.
bool MarkAndSaveEdges(TraceState& state, EdgeOutput& output, Failure& failure);

// The size of the BMP file SaveEdgeImage writes for the recorded picture.
std::uint64_t EdgeImageBytes(const TraceState& state);

// Releases the three planes.
void ReleasePlanes(TraceState& state);

}  // namespace bmptrace
