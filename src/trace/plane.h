// A grid of width × height cells of 4 bytes, stored row after row in one
// block: cell (x, y) is element x of row y, row 0 the top row of the picture,
// the same orientation as the pixels of a BitmapImage.
//
// The block is taken in one request, so a plane that does not fit in memory
// fails when it is created, and every cell starts at zero.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace bmptrace {

template <typename Cell>
class Plane {
  static_assert(sizeof(Cell) == 4, "plane cells are 4 bytes");

 public:
  // Takes a zeroed block of width × height cells; false when memory runs out.
  bool Create(std::uint32_t width, std::uint32_t height) {
    Release();
    cells = static_cast<Cell*>(
        platform::AllocateZeroed(static_cast<std::uint64_t>(width) * height, sizeof(Cell)));
    rowWidth = cells == nullptr ? 0 : width;
    return cells != nullptr;
  }

  void Release() {
    platform::Release(cells);
    cells = nullptr;
    rowWidth = 0;
  }

  bool Exists() const { return cells != nullptr; }

  Cell* Row(std::uint32_t y) { return cells + static_cast<std::uint64_t>(y) * rowWidth; }
  const Cell* Row(std::uint32_t y) const { return cells + static_cast<std::uint64_t>(y) * rowWidth; }
  Cell& At(std::uint32_t x, std::uint32_t y) { return Row(y)[x]; }
  const Cell& At(std::uint32_t x, std::uint32_t y) const { return Row(y)[x]; }

 private:
  Cell* cells = nullptr;
  std::uint32_t rowWidth = 0;
};

}  // namespace bmptrace
