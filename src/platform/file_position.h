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

// True, with its size, when the open stream is a regular file whose size can
// be trusted; false for a pipe, a device, a folder, and, on POSIX systems, a
// file whose size may say nothing of its bytes (an empty size, a file of /proc
// or /sys): those are read to their end.
bool RegularFileSize(std::FILE* stream, std::uint64_t& size);

// Reads up to `bytes` bytes of a regular file at `offset` from its start,
// from any thread at once, without moving the stream's read position; the
// number read (fewer at the end of the file or on an error).
std::size_t ReadStreamAt(std::FILE* stream, void* buffer, std::size_t bytes, std::uint64_t offset, int& error);

// The read position, or -1 when it cannot be known.
std::int64_t TellFile(std::FILE* stream);

// Moves the read position to `offset` (at most INT64_MAX), or to the end.
bool SeekFile(std::FILE* stream, std::uint64_t offset);
bool SeekFileEnd(std::FILE* stream);

// fwrite, fflush and fclose, except that a write to a pipe or socket whose
// reader has gone fails (EPIPE) without raising a signal in the process.
std::size_t WriteStream(const void* buffer, std::size_t itemSize, std::size_t itemCount, std::FILE* stream);
bool FlushStream(std::FILE* stream);
bool CloseStream(std::FILE* stream);

// EndFileAt and DiscardFile for a stream (EndFileAt after FlushStream).
bool EndStreamAt(std::FILE* stream, std::uint64_t length);
void DiscardStream(std::FILE* stream, const char* path);

}  // namespace bmptrace::platform
