// The arguments of one trace: where its picture comes from and where its edge
// drawing goes. They are passed to the stages that use them, never kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_sinks.h"

namespace bmptrace {

// The BMP file at `path`, or, when `path` is null, the BMP file held in the
// `size` bytes at `bytes`.
struct PictureSource {
  const char* path = nullptr;
  const void* bytes = nullptr;
  std::uint64_t size = 0;
};

// Pixel layouts of a pixel array, with the values of bmptrace.h.
enum class PixelFormat { kGray8 = 1, kRgb24 = 2, kBgr24 = 3, kRgba32 = 4, kBgra32 = 5 };

// Pixels brought into memory a band of rows at a time, for a picture that
// the trace cannot address where it lies (the JavaScript package's, outside
// its module's memory): fetch(context, first, count) puts rows first ..
// first + count - 1, count at most `rows`, at the array's `pixels`, `stride`
// bytes apart, where the trace reads them before it asks for the next band.
// The bands are asked for top down, on the calling thread.
struct PixelBands {
  void (*fetch)(void* context, std::int32_t first, std::int32_t count) = nullptr;
  void* context = nullptr;
  std::int32_t rows = 1;
};

// A picture of `width` × `height` pixels of `format` in memory, rows top down
// `stride` bytes apart; with `bands`, only a band of its rows at a time.
struct PixelArray {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::kGray8;
  const PixelBands* bands = nullptr;
};

// Bytes of one pixel of `format`; 0 for a value that is no format.
std::size_t BytesPerPixel(PixelFormat format);

// A BMP file in memory: `capacity` bytes at `bytes`, or, when `bytes` is
// null, a block of the file's size that the trace takes (platform::Allocate)
// and hands over here; `written` is the file's size once written.
struct MemoryOutput {
  void* bytes = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t written = 0;
};

// Where SaveEdgeImage writes the BMP file: into `sink` (a file, which the
// front end for files makes, src/export/front_end.h), or, when that is
// null, into `memory`.
struct EdgeOutput {
  const platform::ByteSink* sink = nullptr;
  MemoryOutput memory;
};

}  // namespace bmptrace
