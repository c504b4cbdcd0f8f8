// The plan of a trace, made from the picture's header before any pixel
// memory is taken: its geometry, the memory the trace will hold (every
// buffer it takes, those of each thread included, at the stage where they
// are most) and the size of its output. Admission, the planes' sizes and the
// size a caller is told to make room for all come from it, for every entry
// point, so that a limit bounds what a trace really holds.
#pragma once

#include <cstdint>

#include "platform/failure.h"
#include "trace/stage_form.h"
#include "trace/trace_settings.h"

namespace bmptrace {

// Where the picture comes from: a BMP file, read through buffers; a BMP file
// in memory, whose rows are decoded where they lie; or a caller's pixel
// array, also read where it lies.
enum class PlanSource { kBmpFile, kBmpInMemory, kPixels };
// Where the edge drawing goes: a BMP file written through a band (to a file,
// or into the caller's block), a BMP file into a block the trace takes and
// holds, or the caller's grey plane; or a BMP file written to a sink (a
// file, a stream) in turn, on several threads while the edges are marked.
enum class PlanOutput { kBmpFile, kTakenBlock, kGreyPlane, kBmpStream };

struct TracePlan {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t depth = 0;  // of the input and the output
  std::uint32_t threads = 1;
  StageForm form = DefaultStageForm();
  // The pixels of the picture, and those its stored rows make (their bits
  // over the depth, padding included): what a picture costs to write.
  std::uint64_t pixels = 0;
  std::uint64_t storedPixels = 0;
  // Rows of the magnitude and direction planes, and whether the fast
  // smoothing takes its ring with them.
  std::uint32_t magnitudeRows = 0;
  std::uint32_t directionRows = 0;
  bool smoothingRun = false;
  // Bytes of the planes (and the ring); of the working buffers of each stage
  // beside them; of the BMP file of the edge drawing (0 for a grey plane).
  std::uint64_t planeBytes = 0;
  std::uint64_t readBytes = 0;
  std::uint64_t engineBytes = 0;
  std::uint64_t writeBytes = 0;
  std::uint64_t outputBytes = 0;
  // The most the trace holds at once.
  std::uint64_t peakBytes = 0;
};

// The plan of a trace of a picture of this size and depth on `threads`
// threads. The size must be one that FitsInBmpFile (or, for a pixel array,
// its 24-bit file) accepts: then no sum overflows.
TracePlan PlanTrace(std::int32_t width, std::int32_t height, std::int32_t depth, PlanSource source,
                    PlanOutput output, std::uint32_t threads, StageForm form = DefaultStageForm());

// Whether a picture can be traced at all: its edge drawing must fit a BMP file
// (kPictureTooLarge otherwise).
Problem CheckStorable(std::int32_t width, std::int32_t height, std::int32_t depth);

// Whether the planned trace may run: within the settings' limits
// (kTooManyPixels, counting the pixels of its stored rows; kMemoryLimit,
// the plan's peak) and within what the system can give now (kOutOfMemory).
Problem AdmitPlan(const TraceSettings& settings, const TracePlan& plan);

// The scratch blocks the fast engine's stages take on several threads, each
// defined beside the stage that takes it (smooth_intensity.cpp, mark_edges.cpp).
std::uint64_t SmoothingScratchBytes(std::uint32_t width, std::uint32_t height, std::uint32_t threads);
std::uint64_t MarkEdgesScratchBytes(std::uint32_t width, std::uint32_t height, std::uint32_t threads);
// The block MarkEdgesWhileWriting takes for a picture of `depth` bits on
// `threads` threads (its scratch and the blocks of stored rows), or 0 where
// it does not apply.
std::uint64_t MarkEdgesWhileWritingBytes(std::uint32_t width, std::uint32_t height, std::int32_t depth,
                                         std::uint32_t threads);

}  // namespace bmptrace
