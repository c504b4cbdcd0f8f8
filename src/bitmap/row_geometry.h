// The byte length of a stored pixel row, in 64 bits so that no width or depth
// can overflow it.
#pragma once

#include <cstdint>

namespace bmptrace {

// The smallest number of bytes that holds width × depth bits.
constexpr std::uint64_t RowDataBytes(std::int32_t width, std::int32_t depth) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth) + 7) / 8;
}

// The data bytes rounded up to a multiple of 4: the row length in the file.
constexpr std::uint64_t RowSize(std::int32_t width, std::int32_t depth) {
  return (RowDataBytes(width, depth) + 3) / 4 * 4;
}

}  // namespace bmptrace
