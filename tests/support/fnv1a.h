// 64-bit FNV-1a: a short, fixed hash of file contents for the golden list.
#pragma once

#include <cstdint>
#include <string>

#include "support/bmp_bytes.h"

namespace bmptrace::testing {

constexpr std::uint64_t kFnv1a64Start = 0xCBF29CE484222325u;

// The hash of `bytes`, or of `start`'s bytes followed by them.
std::uint64_t Fnv1a64(const Bytes& bytes, std::uint64_t start = kFnv1a64Start);
std::uint64_t Fnv1a64(const void* data, std::size_t size, std::uint64_t start = kFnv1a64Start);

// The hash as 16 lower-case hexadecimal digits.
std::string HashText(const Bytes& bytes);

}  // namespace bmptrace::testing
