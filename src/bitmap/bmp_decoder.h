// The BMP decoder: reads and checks the headers (bmp_header_reader.h), asks
// for the picture to be admitted from its header alone, then reads the
// palette or the masks and the rows (row_reads.h) into a row sink
// (row_sink.h). Every header field is checked before it is used, all sizes
// are formed in 64 bits, and each rejection records one reason.
#pragma once

#include <cstdint>

#include "bitmap/color_quad.h"
#include "bitmap/row_band.h"
#include "bitmap/row_sink.h"
#include "platform/failure.h"

namespace bmptrace {

// Asked by the decoder once the header has passed its tests and before the
// sink is started: kNone accepts a picture of this size and depth, any other
// problem rejects the file with that reason. `context` is passed on.
struct SizeCheck {
  Problem (*admit)(const void* context, std::int32_t width, std::int32_t height, std::int32_t depth) = nullptr;
  const void* context = nullptr;
};

// How a file is decoded: the admission, where its rows go, and the threads
// the rows are read and decoded on (by default in turn).
struct BmpDecoding {
  SizeCheck check;
  RowSink sink;
  RowRunner runner;
};

// What the headers say beside the rows. The resolution is taken before the
// header's tests and stays when one fails (a file cut short in its header
// or not a BMP file leaves it as the caller set it); the depth, the size
// and, at 1, 4 and 8 bits, the palette (the file's entries, the standard
// colours where a cut-off read brings only part of one, white past the
// entries the file has) hold once the file is accepted.
struct DecodedBmp {
  std::int32_t bitDepth = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t xPixelsPerMeter = 0;
  std::int32_t yPixelsPerMeter = 0;
  ColorQuad palette[256] = {};
  bool opened = false;  // the file was opened: false, nothing was read
};

// Decodes a BMP file: from `path`, or from the `size` bytes at `bytes`.
// Succeeds when the file was accepted, also when its pixel data ends early
// (the rows not read are white, or the grey of white); otherwise says why.
// Every row of an accepted picture is set. kNotBmp: the file is not a BMP
// file, and nothing was taken from it.
Failure DecodeBmpFile(const char* path, const BmpDecoding& how, DecodedBmp& picture);
Failure DecodeBmpMemory(const void* bytes, std::uint64_t size, const BmpDecoding& how, DecodedBmp& picture);

}  // namespace bmptrace
