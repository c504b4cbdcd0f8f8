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

// A picture of `width` × `height` pixels of `format` in memory, rows top down
// `stride` bytes apart.
struct PixelArray {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::kGray8;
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
