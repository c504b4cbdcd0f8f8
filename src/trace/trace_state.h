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
// Each stage works on the TraceState it is given: a caller that owns a
// state may trace on one thread while other states trace on others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "platform/output_file.h"
#include "platform/workers.h"
#include "trace/plane.h"

namespace bmptrace {

class BitmapImage;

// The narrow paths of BMPTrace, each with its terminating zero, fit in this
// many bytes; the tracer's paths have no such limit.
constexpr std::size_t kPathCapacity = 200;

// Where SaveEdgeImage writes the BMP file when the state has no output path:
// `capacity` bytes at `bytes`; `written` is the file's size once written.
struct MemoryOutput {
  void* bytes = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t written = 0;
};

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
  // The file SaveEdgeImage writes, zero-terminated, of any length; when null
  // it writes into `outputMemory` instead.
  const char* outputPath = nullptr;
  MemoryOutput outputMemory;
  // How the output file is written: whether it may replace an existing file,
  // and who is told of its temporary file. And whether it may be the input
  // file itself (whose trace then replaces it).
  platform::OutputOptions outputOptions;
  bool outputMayBeInput = true;
  // The threads the stages may share a picture among, and the set they come
  // from, which the state's owner keeps; with no set the stages run on the
  // calling thread alone. The bytes are the same for every count.
  std::uint32_t threads = 1;
  platform::Workers* workers = nullptr;
  // Limits of a trace, checked from the header before any pixel memory is
  // taken; 0 for none (BMPTrace has none, a tracer has the defaults of
  // bmptrace.h): the most pixels a picture may have, and the most memory the
  // trace may hold at once.
  std::uint64_t maxPixels = 0;
  std::uint64_t maxMemory = 0;
};

// Where LoadIntensity reads the picture: the BMP file at `path`, or, when
// `path` is null, the BMP file held in the `size` bytes at `bytes`.
struct PictureSource {
  const char* path = nullptr;
  const void* bytes = nullptr;
  std::uint64_t size = 0;
};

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

// Reads the picture from `source`, records its size and depth in `state`,
// creates the three planes (every cell zero; for the fast form `magnitude`
// and `direction` only as high as MarkEdges needs them) and fills
// `intensity` with the luminance of every pixel. On failure no plane exists
// and `state` is unchanged.
Failure LoadIntensity(TraceState& state, const PictureSource& source, StageForm form = kBuiltForm);

// Whether a trace of a picture of this size and depth could finish: its edge
// drawing must fit a BMP file, the picture must be within the state's limits
// (kTooManyPixels, kMemoryLimit) and the trace's memory must be there, within
// what the system can give now. Asked from the header alone, before any pixel
// memory is taken.
Problem AdmitPicture(const TraceState& state, std::int32_t width, std::int32_t height, std::int32_t depth,
                     StageForm form = kBuiltForm);

// The same from a picture already in memory, which it may take apart: the
// pixel-array entry builds a 24-bit picture and traces it this way.
Failure LoadIntensityFromImage(TraceState& state, BitmapImage& image, StageForm form = kBuiltForm);

void SmoothIntensity(TraceState& state, StageForm form = kBuiltForm);
// ComputeGradients, SuppressNonMaxima and ApplyHysteresis in turn (their
// literal forms, edge_stages.h); the fast form makes the same edge map in one
// sweep down the rows.
void MarkEdges(TraceState& state, StageForm form = kBuiltForm);

// Writes `intensity` as a grey picture of the recorded size and depth to
// `state.outputPath`, or into `state.outputMemory`. The fast form writes
// the intensity plane's rows as they are, and then releases the plane.
Failure SaveEdgeImage(TraceState& state, StageForm form = kBuiltForm);

// The size of the BMP file SaveEdgeImage writes for the recorded picture.
std::uint64_t EdgeImageBytes(const TraceState& state);

// Releases the three planes.
void ReleasePlanes(TraceState& state);

}  // namespace bmptrace
