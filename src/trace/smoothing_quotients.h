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

// Whether N is a non-zero multiple of 159, for every N a window can sum to,
// without its quotient: 159 is odd, so N × 159^-1 (mod 2^16) is N / 159
// where 159 divides N and above 65535 / 159 where it does not; with 1 taken
// away, the multiples from 159 on lie at or below kMultipleBound and 0 wraps
// around above it.
constexpr std::uint16_t kInverseOf159 = 7007;  // 159 × 7007 = 1 (mod 2^16)
constexpr std::uint16_t kMultipleBound = 65535 / 159 - 1;
static_assert(static_cast<std::uint16_t>(159u * kInverseOf159) == 1, "the inverse of 159 modulo 2^16");
constexpr bool NonZeroMultipleTestIsExact() {
  for (std::uint32_t n = 0; n <= 159 * 255; ++n) {
    const std::uint16_t t = static_cast<std::uint16_t>(static_cast<std::uint16_t>(n * kInverseOf159) - 1u);
    if ((t <= kMultipleBound) != (n % 159 == 0 && n != 0)) return false;
  }
  return true;
}
static_assert(NonZeroMultipleTestIsExact(), "the test by the inverse finds exactly the non-zero multiples");

// All ones in the lanes whose N is a non-zero multiple of 159.
__attribute__((always_inline)) inline Cells16 NonZeroMultiples(const Cells16& sums) {
  return reinterpret_cast<Cells16>(sums * kInverseOf159 - static_cast<std::uint16_t>(1) <= kMultipleBound);
}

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
