// One whole trace on a state the caller owns: the code path behind the
// exported BMPTrace, the tracer interface and the tool, so that their outputs
// cannot differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "trace/trace_state.h"

namespace bmptrace {

// Runs the six stages on the picture of `source` and writes the edge drawing
// to `state.outputPath` (as `state.outputOptions` say; refused before the
// read when the options or `state.outputMayBeInput` refuse that file), or, when that is null, into `state.outputMemory`:
// into its `capacity` bytes, or, when its `bytes` are null, into a block of
// the file's size that it takes (platform::Allocate) and hands to the caller
// there. A capacity too small for the file fails with kBufferTooSmall and
// `written` set to the size needed. No plane is left.
Failure RunTrace(TraceState& state, const PictureSource& source, StageForm form = kBuiltForm);

// The size of the edge drawing of the BMP file in the `size` bytes at `bmp`,
// from its headers alone, or why the file would be refused.
Failure TracedSize(TraceState& state, const void* bmp, std::uint64_t size, std::uint64_t& traced,
                   StageForm form = kBuiltForm);

// Pixel layouts of TracePixels, with the values of bmptrace.h.
enum class PixelFormat { kGray8 = 1, kRgb24 = 2, kBgr24 = 3, kRgba32 = 4, kBgra32 = 5 };

// A picture of `width` × `height` pixels of `format` in memory, rows top down
// `stride` bytes apart.
struct PixelArray {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::kGray8;
};

// Checks the array's sizes and stride, and `edgesStride` for an 8-bit plane
// of the same size.
Failure CheckPixelArray(const PixelArray& array, std::size_t edgesStride);

// Traces the pixels as the 24-bit BMP file holding them would be traced, and
// writes the grey of each output pixel into `edges`, rows `edgesStride` bytes
// apart. The arguments are checked first (CheckPixelArray).
Failure TracePixels(TraceState& state, const PixelArray& array, std::uint8_t* edges, std::size_t edgesStride,
                    StageForm form = kBuiltForm);

}  // namespace bmptrace
