/*
 * Reads little-endian values from a file through one guarded read. Both ReadField overloads spread
 * the field's current value over a byte buffer, let SafeRead overwrite what arrives, and rebuild
 * the field by shifts.
 */
#include "bitmap/safe_read.h"

namespace bmptrace {

bool SafeRead(void* buffer, std::size_t itemSize, std::size_t itemCount, platform::File* file) {
  if (platform::AtEndOfFile(file)) return false;
  return platform::ReadFile(buffer, itemSize, itemCount, file) == itemCount;
}

bool ReadField(platform::File* file, std::uint16_t& field) {
  std::uint8_t bytes[2] = {static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(field >> 8)};
  const bool complete = SafeRead(bytes, sizeof bytes, 1, file);
  field = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  return complete;
}

bool ReadField(platform::File* file, std::uint32_t& field) {
  std::uint8_t bytes[4];
  // With 0x11223344 in the field, the buffer starts as 44 33 22 11; if only AA BB arrive, the
  // field becomes 0x1122BBAA.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(field >> (8 * i));
  const bool complete = SafeRead(bytes, sizeof bytes, 1, file);
  field = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return complete;
}

}  // namespace bmptrace
