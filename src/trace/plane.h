// A grid of width × height cells of 1 or 4 bytes, stored row after row in one
// block: cell (x, y) is element x of row y, row 0 the top row of the picture,
// the same orientation as the pixels of a BitmapImage.
//
// The block is taken in one request, so a plane that does not fit in memory
// fails when it is created. Every cell starts at zero, unless the plane is
// created for a writer that sets every cell of it before any is read: then
// the block is taken as it comes (zeroing it would be one more pass over
// the whole plane, on one thread).
//
// Rows of 2 KiB or more are laid Stride() cells apart, an odd multiple of a
// 64-byte line at most two lines less a cell above the width: rows a power
// of two apart would put the cells of one column, or of a diagonal, into a
// handful of cache sets, which the smoothing's diagonal walk over rows would
// thrash. The padding costs at most 6 % of the plane.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace bmptrace {

// Cells from the start of one row of a plane `width` cells of `cellBytes`
// each wide to the next.
constexpr std::uint64_t PlaneStride(std::uint32_t width, std::uint64_t cellBytes) {
  const std::uint64_t line = 64 / cellBytes;  // cells a line
  return width < 32 * line ? width : ((static_cast<std::uint64_t>(width) + line - 1) / line | 1) * line;
}

template <typename Cell>
class Plane {
  static_assert(sizeof(Cell) == 1 || sizeof(Cell) == 4, "plane cells are 1 or 4 bytes");

 public:
  // Takes a zeroed block of width × height cells; false when memory runs out.
  bool Create(std::uint32_t width, std::uint32_t height) { return Take(width, height, true); }
  // The same with cells of no set value: for a writer that sets cells 0 ..
  // width - 1 of every row before any cell is read (the cells past the
  // width, up to the stride, are never read).
  bool CreateUnset(std::uint32_t width, std::uint32_t height) { return Take(width, height, false); }

  void Release() {
    platform::Release(cells);
    cells = nullptr;
    rowStride = 0;
  }

  bool Exists() const { return cells != nullptr; }

  // Cells from the start of one row to the start of the next.
  std::uint64_t Stride() const { return rowStride; }
  Cell* Row(std::uint32_t y) { return cells + y * rowStride; }
  const Cell* Row(std::uint32_t y) const { return cells + y * rowStride; }
  Cell& At(std::uint32_t x, std::uint32_t y) { return Row(y)[x]; }
  const Cell& At(std::uint32_t x, std::uint32_t y) const { return Row(y)[x]; }

 private:
  bool Take(std::uint32_t width, std::uint32_t height, bool zeroed) {
    Release();
    const std::uint64_t stride = PlaneStride(width, sizeof(Cell));
    const std::uint64_t count = stride * height;
    cells = static_cast<Cell*>(zeroed ? platform::AllocateZeroed(count, sizeof(Cell))
                                      : count > UINT64_MAX / sizeof(Cell) ? nullptr
                                                                           : platform::Allocate(count * sizeof(Cell)));
    rowStride = cells == nullptr ? 0 : stride;
    return cells != nullptr;
  }

  Cell* cells = nullptr;
  std::uint64_t rowStride = 0;
};

}  // namespace bmptrace
