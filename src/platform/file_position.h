// What the operating system's side of the file layer gives the shared part
// (file.cpp): the size of a regular file and 64-bit stream positions.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace bmptrace::platform {

// True, with its size, when the open stream is a regular file; false for a
// pipe, a device or a folder.
bool RegularFileSize(File* file, std::uint64_t& size);

// The read position, or -1 when it cannot be known.
std::int64_t TellFile(File* file);

// Moves the read position to `offset` (at most INT64_MAX), or to the end.
bool SeekFile(File* file, std::uint64_t offset);
bool SeekFileEnd(File* file);

}  // namespace bmptrace::platform
