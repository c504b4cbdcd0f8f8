// Runs of 8 cells as the compiler's portable vector types. Their operators
// work lane by lane with the same IEEE and integer semantics as scalar code,
// and the compiler maps them onto whatever vector unit the target has (or
// onto scalar instructions where it has none).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bmptrace {

typedef std::int32_t Ints8 __attribute__((vector_size(32)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));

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

// The correctly rounded square root of each lane, as std::sqrt gives it.
__attribute__((always_inline)) inline Doubles4 SquareRoots(Doubles4 d) {
#if defined(__x86_64__)
  typedef double Doubles2 __attribute__((vector_size(16)));
  const Doubles2 low = {d[0], d[1]};
  const Doubles2 high = {d[2], d[3]};
  const Doubles2 lowRoots = reinterpret_cast<Doubles2>(_mm_sqrt_pd(reinterpret_cast<__m128d>(low)));
  const Doubles2 highRoots = reinterpret_cast<Doubles2>(_mm_sqrt_pd(reinterpret_cast<__m128d>(high)));
  return Doubles4{lowRoots[0], lowRoots[1], highRoots[0], highRoots[1]};
#else
  for (int e = 0; e < 4; ++e) d[e] = __builtin_sqrt(d[e]);
  return d;
#endif
}

}  // namespace bmptrace
