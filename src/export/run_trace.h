// One whole trace: the code path behind the exported BMPTrace, the tracer
// interface and the tool, so that their outputs cannot differ. The settings
// are the tracer's, the source and the output the call's arguments, and the
// working buffers are the state's, taken and released within the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "trace/trace_state.h"

namespace bmptrace {

// Runs the six stages on the picture of `source` on the threads of
// `settings`, admitted by its limits, and writes the edge drawing to
// `output`: into its sink, or into its memory: into its `capacity` bytes,
// or, when its `bytes` are null, into a block of the file's size that it
// takes (platform::Allocate) and hands to the caller there. (Files, their
// names and their rules are the front end's: export/front_end.h.) A capacity too small for the file fails with
// kBufferTooSmall and `written` set to the size needed. No plane is left.
Failure RunTrace(TraceState& state, const TraceSettings& settings, const PictureSource& source, EdgeOutput& output,
                 StageForm form = DefaultStageForm());

// The same with a working state of its own.
Failure RunTrace(const TraceSettings& settings, const PictureSource& source, EdgeOutput& output,
                 StageForm form = DefaultStageForm());

// The size of the edge drawing of the BMP file in the `size` bytes at `bmp`,
// from its headers alone, or why a trace of it into a caller's block would
// be refused with `settings`.
Failure TracedSize(const TraceSettings& settings, const void* bmp, std::uint64_t size, std::uint64_t& traced,
                   StageForm form = DefaultStageForm());

// Checks the array's sizes and stride, and `edgesStride` for an 8-bit plane
// of the same size.
Failure CheckPixelArray(const PixelArray& array, std::size_t edgesStride);

// Traces the pixels as the 24-bit BMP file holding them would be traced, and
// writes the grey of each output pixel into `edges`, rows `edgesStride` bytes
// apart. The arguments are checked first (CheckPixelArray).
Failure TracePixels(const TraceSettings& settings, const PixelArray& array, std::uint8_t* edges,
                    std::size_t edgesStride, StageForm form = DefaultStageForm());

}  // namespace bmptrace
