// N / 159 of 16 whole-number window sums at once (N <= 159 × 255 < 2^16):
// the high half of N × kSmoothingQuotientFactor, shifted right by
// kSmoothingQuotientShift - 16. Written as a loop of 16-bit lanes, which the
// compiler turns into one 16-bit high multiply a vector.
#pragma once

#include <cstdint>
#include <cstring>

#include "trace/edge_stages.h"

namespace bmptrace::smoothing {

typedef std::uint16_t Cells16 __attribute__((vector_size(32)));

static_assert(kSmoothingQuotientFactor < 65536 && kSmoothingQuotientShift >= 16,
              "the factor fits 16 bits and the shift drops the whole low half");

// Whether (N × factor) >> shift is N / 159 for every N a window can sum to.
constexpr bool QuotientIsExactForEverySum() {
  for (std::uint64_t n = 0; n <= 159 * 255; ++n) {
    if (((n * kSmoothingQuotientFactor) >> kSmoothingQuotientShift) != n / 159) return false;
  }
  return true;
}
static_assert(QuotientIsExactForEverySum(), "the quotient by multiplication is exact");

__attribute__((always_inline)) inline void Quotients(const Cells16& sums, Cells16& quotients) {
  std::uint16_t n[16];
  std::uint16_t high[16];
  std::memcpy(n, &sums, sizeof n);
  for (int e = 0; e < 16; ++e) {
    high[e] = static_cast<std::uint16_t>((static_cast<std::uint32_t>(n[e]) * kSmoothingQuotientFactor) >> 16);
  }
  std::memcpy(&quotients, high, sizeof high);
  quotients >>= kSmoothingQuotientShift - 16;
}

}  // namespace bmptrace::smoothing
