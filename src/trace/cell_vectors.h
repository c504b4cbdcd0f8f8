// Runs of 8 cells as the compiler's portable vector types. Their operators
// work lane by lane with the same IEEE and integer semantics as scalar code,
// and the compiler maps them onto whatever vector unit the target has (or
// onto scalar instructions where it has none).
#pragma once

#include <cstdint>
#include <cstring>

namespace bmptrace {

typedef std::int32_t Ints8 __attribute__((vector_size(32)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
typedef std::int16_t Shorts16 __attribute__((vector_size(32)));
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));

template <typename Vector, typename Cell>
__attribute__((always_inline)) inline Vector LoadCells(const Cell* cells) {
  Vector v;
  std::memcpy(&v, cells, sizeof v);
  return v;
}

template <typename Vector, typename Cell>
__attribute__((always_inline)) inline void StoreCells(Cell* cells, const Vector& v) {
  std::memcpy(cells, &v, sizeof v);
}

// Cells of a byte as 32-bit cells and back (values 0 .. 255), as plain
// loops: the compiler widens and narrows these many at a time in every
// form, which it does not for vectors of 8 bytes.
__attribute__((always_inline)) inline void WidenCells(const std::uint8_t* cells, std::uint64_t count,
                                                      std::int32_t* wide) {
  for (std::uint64_t i = 0; i < count; ++i) wide[i] = cells[i];
}
__attribute__((always_inline)) inline void NarrowCells(const std::int32_t* wide, std::uint64_t count,
                                                       std::uint8_t* cells) {
  for (std::uint64_t i = 0; i < count; ++i) cells[i] = static_cast<std::uint8_t>(wide[i]);
}

}  // namespace bmptrace
