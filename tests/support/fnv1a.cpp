/*
 * Folds bytes one at a time into a 64-bit hash and writes it as text of fixed width.
 */
#include "support/fnv1a.h"

namespace bmptrace::testing {

std::uint64_t Fnv1a64(const void* data, std::size_t size, std::uint64_t start) {
  std::uint64_t hash = start;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    // FNV-1a needs the XOR before the multiplication, which wraps modulo 2^64.
    hash ^= bytes[i];
    hash *= 0x100000001B3u;
  }
  return hash;
}

std::uint64_t Fnv1a64(const Bytes& bytes, std::uint64_t start) { return Fnv1a64(bytes.data(), bytes.size(), start); }

std::string HashText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t hash = Fnv1a64(bytes);
  std::string text(16, '0');
  // Digits are filled from the right, so leading zeros stay: 0x2f ends in "002f".
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return text;
}

}  // namespace bmptrace::testing
