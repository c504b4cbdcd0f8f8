// The guarded read through which every header field, palette entry, mask and
// 16-bit pixel is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace bmptrace {

// Reads nothing and returns false once an earlier read has met the end of the
// file. Otherwise reads up to itemCount items of itemSize bytes into `buffer`
// and returns true exactly when all of them arrived; the bytes of an
// incomplete read stay in the buffer.
bool SafeRead(void* buffer, std::size_t itemSize, std::size_t itemCount, platform::File* file);

// A little-endian field read through SafeRead. The field's current value is
// the starting content, so a read cut off after its first byte replaces only
// the low byte, whatever the byte order of the host.
bool ReadField(platform::File* file, std::uint16_t& field);
bool ReadField(platform::File* file, std::uint32_t& field);

}  // namespace bmptrace
