// What the operating system's side of the file layer gives the shared part
// (file.cpp): opening streams, the size of a regular file, 64-bit stream
// positions, cutting a file to length and removing a cut output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bmptrace::platform {

// The streams behind OpenFile and OpenFileForRewrite; null, with errno set,
// when the file cannot be opened (EISDIR for a folder).
std::FILE* OpenStream(const char* path, const char* mode);
std::FILE* OpenStreamForRewrite(const char* path);

// True, with its size, when the open stream is a regular file; false for a
// pipe, a device or a folder.
bool RegularFileSize(std::FILE* stream, std::uint64_t& size);

// Reads up to `bytes` bytes of a regular file at `offset` from its start,
// from any thread at once, without moving the stream's read position; the
// number read (fewer at the end of the file or on an error).
std::size_t ReadStreamAt(std::FILE* stream, void* buffer, std::size_t bytes, std::uint64_t offset);

// The read position, or -1 when it cannot be known.
std::int64_t TellFile(std::FILE* stream);

// Moves the read position to `offset` (at most INT64_MAX), or to the end.
bool SeekFile(std::FILE* stream, std::uint64_t offset);
bool SeekFileEnd(std::FILE* stream);

// EndFileAt and DiscardFile for a stream.
bool EndStreamAt(std::FILE* stream, std::uint64_t length);
void DiscardStream(std::FILE* stream, const char* path);

}  // namespace bmptrace::platform
