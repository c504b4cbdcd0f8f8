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
// The fast form runs the three middle stages as one sweep down the rows
// (MarkEdges), which needs only the last few rows of `magnitude` and
// `direction`: in that form those two planes are only that many rows high.
//
// The stages take no arguments: they all work on `traceState`, which exists
// once per loaded library. A trace is therefore not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/file_failure.h"
#include "trace/plane.h"

namespace bmptrace {

// A narrow path with its terminating zero must fit in this many bytes.
constexpr std::size_t kPathCapacity = 200;

struct TraceState {
  std::int8_t sourceBitDepth;  // depth of the input picture, and of the output
  std::uint32_t width;         // size of the input picture, at least 1 × 1
  std::uint32_t height;
  Plane<std::int32_t> magnitude;  // gradient magnitude
  Plane<float> direction;         // 0, 45, 90, 135 degrees, or -1
  Plane<std::int32_t> intensity;  // luminance, then smoothed values, then the edge map
  char outputPath[kPathCapacity];
};

extern TraceState traceState;

// The two forms of the stages: the literal reference form, and the fast form,
// which gives the same planes and bytes by other means. The library and the
// tool run the form chosen when they are built (BMPTRACE_REFERENCE_PATH);
// the tests and the benchmark run both and compare them.
enum class StageForm { kReference, kFast };
#ifdef BMPTRACE_REFERENCE_PATH
constexpr StageForm kBuiltForm = StageForm::kReference;
#else
constexpr StageForm kBuiltForm = StageForm::kFast;
#endif

// Reads the picture at `path`, records its size and depth, creates the three
// planes (every cell zero; for the fast form `magnitude` and `direction` only
// as high as MarkEdges needs them) and fills `intensity` with the luminance of
// every pixel. Returns 1, with no plane and `traceState` unchanged, when the picture
// could not be read or the planes do not fit in memory; `failure` then says why.
std::int32_t LoadIntensity(const char* path, FileFailure* failure = nullptr, StageForm form = kBuiltForm);

void SmoothIntensity(StageForm form = kBuiltForm);
void ComputeGradients(StageForm form = kBuiltForm);
void SuppressNonMaxima(StageForm form = kBuiltForm);
void ApplyHysteresis(StageForm form = kBuiltForm);
// ComputeGradients, SuppressNonMaxima and ApplyHysteresis in turn; the fast
// form makes the same edge map in one sweep down the rows.
void MarkEdges(StageForm form = kBuiltForm);

// Writes `intensity` as a grey picture of the recorded size and depth to
// `traceState.outputPath`. `failure` says why when nothing could be written.
void SaveEdgeImage(FileFailure* failure = nullptr, StageForm form = kBuiltForm);

// Releases the three planes.
void ReleasePlanes();

}  // namespace bmptrace
