// A grid of width × height cells of 4 bytes, stored column by column in one
// block: cell (x, y) is element y of column x, row 0 the top row of the
// picture, the same orientation as the pixels of a BitmapImage.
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
    columnHeight = cells == nullptr ? 0 : height;
    return cells != nullptr;
  }

  void Release() {
    platform::Release(cells);
    cells = nullptr;
    columnHeight = 0;
  }

  bool Exists() const { return cells != nullptr; }

  Cell* Column(std::uint32_t x) { return cells + static_cast<std::uint64_t>(x) * columnHeight; }
  const Cell* Column(std::uint32_t x) const { return cells + static_cast<std::uint64_t>(x) * columnHeight; }
  Cell& At(std::uint32_t x, std::uint32_t y) { return Column(x)[y]; }
  const Cell& At(std::uint32_t x, std::uint32_t y) const { return Column(x)[y]; }

 private:
  Cell* cells = nullptr;
  std::uint32_t columnHeight = 0;
};

}  // namespace bmptrace
