// File access for the reader and the writer: C streams, or a block of memory
// that reads and writes like a file, so that one reader and one writer serve
// files and buffers alike.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bmptrace::platform {

struct OutputWatch;

// An open file: a C stream, or a block of memory. Opened by the functions
// below and closed by CloseFile or DiscardFile, which release it.
struct File {
  std::FILE* stream = nullptr;  // null for a block of memory
  // A block of memory: `size` bytes to read, or room for `capacity` bytes to
  // write, with the position of the next read or write.
  const std::uint8_t* readBytes = nullptr;
  std::uint8_t* writeBytes = nullptr;
  std::uint64_t size = 0;
  std::uint64_t capacity = 0;
  std::uint64_t position = 0;
  bool atEnd = false;   // a read has met the end of the block
  bool failed = false;  // a write did not fit in the block, or a write to the stream failed
  // The system's code for a read of the stream that failed; ReadFileAt may
  // set it from several threads.
  std::atomic<int> readError{0};
  const OutputWatch* watch = nullptr;  // told of every write to the stream (output_file.h)
  // A stream of the caller's (BorrowStream): flushed, never closed or cut.
  bool borrowed = false;
};

// Opens `path` with the mode "rb" or "wb". Returns null when the file cannot be
// opened; a folder never opens, for reading or for writing. "wb" creates the
// file or empties an existing one.
File* OpenFile(const char* path, const char* mode);

// Opens `path` for writing like "wb", creating the file when it does not
// exist, but leaves an existing file's bytes where they are: the writes
// overwrite them and EndFileAt cuts off what lies beyond the last byte.
// Rewriting a file's pages in place spares the system freeing them all when
// the file is emptied and taking fresh ones for the same bytes. The stream
// has no buffer of its own: each write goes to the system as it stands, so
// the caller hands over large blocks. Null when the file cannot be opened; a
// folder never opens.
File* OpenFileForRewrite(const char* path);

// Takes over an open stream (a pipe, standard input or output): CloseFile
// closes it. Null, closing it, when memory runs out.
File* AdoptStream(std::FILE* stream);
// Writes to a stream that stays its owner's (standard output): CloseFile
// flushes it and leaves it open, and EndFileAt cuts nothing, since what
// the stream held before, or after its position, is not the writer's. Null
// when memory runs out.
File* BorrowStream(std::FILE* stream);

// `size` bytes at `bytes`, read like a file; they must outlive the File.
File* OpenMemoryForReading(const void* bytes, std::uint64_t size);
// Room for `capacity` bytes at `bytes`, written like a file: a write that
// does not fit fails (ENOSPC) and writes nothing. The bytes written so far
// are WrittenSize().
File* OpenMemoryForWriting(void* bytes, std::uint64_t capacity);
std::uint64_t WrittenSize(const File* file);
// The next `count` bytes of a file in memory, for the caller to fill in place
// of writing them: they count as written. Null for a file that is not in
// memory, or, failing the file as a write would, when they do not fit.
std::uint8_t* TakeWriteSpace(File* file, std::uint64_t count);

// Cuts a regular file opened by OpenFileForRewrite to its first `length`
// bytes; a device or a pipe is left as it is. False when that fails.
bool EndFileAt(File* file, std::uint64_t length);

// Reads up to `itemCount` items of `itemSize` bytes and returns the number of
// complete items read. After a short read the bytes that arrived are in
// `buffer` and either the end-of-file indicator is set or the read failed
// (ReadError); after a failed read nothing more is read.
std::size_t ReadFile(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file);

// The system's code for the read that failed (EIO, say), or 0 when every read
// so far either succeeded or met the end of the file: an input error is not
// the end of the input.
int ReadError(const File* file);

// Writes `itemCount` items and returns the number of items written.
std::size_t WriteFile(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file);

// True once a read has met the end of the file, or failed.
bool AtEndOfFile(File* file);

// Passes over `count` bytes of an open input, by seeking where the stream allows
// it and by reading in bounded pieces where it does not. Never allocates.
void SkipBytes(File* file, std::uint64_t count);

// Whether ReadFileAt can read the input anywhere (a regular file or a block
// of memory), with the position of its next read.
bool ReadsAnywhere(File* file, std::uint64_t& position);
// Reads up to `bytes` bytes at `offset` from the start of such an input,
// from any thread at once; the number read (fewer at its end, or after a
// read that failed, which ReadError then tells). On POSIX systems and for a
// block of memory the read position stays where it was; on Windows the
// positioned reads move the file's position under its stream, so an input
// read with ReadFileAt is read on with ReadFileAt alone.
std::size_t ReadFileAt(File* file, void* buffer, std::size_t bytes, std::uint64_t offset);
// Whether `file` is a block of memory (OpenMemoryForReading or -Writing).
bool HeldInMemory(const File* file);
// For a block of memory, the bytes ReadFileAt would read, where they lie,
// with their number in `got`; null, for the caller to read them, for any
// other input.
const std::uint8_t* ViewFileAt(const File* file, std::uint64_t bytes, std::uint64_t offset, std::size_t& got);

// Bytes between the read position and the end of a regular file or a block of
// memory; UINT64_MAX where that cannot be known (a pipe, a device, or a file
// whose recorded size says nothing, as those of /proc). An estimate: the file
// may have grown or shrunk since.
std::uint64_t BytesLeft(File* file);

// Empties the stream's buffer into the file. False when a write failed.
bool FlushFile(File* file);

// Closes the file and releases it. False when buffered data could not be
// written or the close failed, so a writer can tell a complete file from a
// cut one.
bool CloseFile(File* file);

// Closes a file opened for writing whose content is known to be incomplete
// and, when it is a regular file still found under `path`, removes it. Devices
// and pipes are only closed; a block of memory is only released.
void DiscardFile(File* file, const char* path);

// The kinds of call on a stream that the tests' fault hook counts, each
// apart: reads, writes, seeks, flushes (FlushFile, EndFileAt) and closes
// (CloseFile).
enum class FileCall : std::uint8_t { kRead, kWrite, kSeek, kFlush, kClose };
constexpr int kFileCallKinds = 5;

#ifdef BMPTRACE_TEST_HOOKS
// Test hook, for the whole process, in the tests' build of the library alone
// (bmptrace_core_testing): the `nth` call from now (1: the next one) of the
// kind `call` on a stream fails with the system code `error`, as though the
// system had refused it; 0 turns it off.
void FailFileCall(FileCall call, std::uint64_t nth, int error);
// The calls of the kind `call` on streams since the last FailFileCall for it.
std::uint64_t FileCallsMade(FileCall call);
#endif

// The operating system's code for the last failed call (errno), 0 if none.
int LastSystemError();

// Describes such a code in words ("No space left on device").
const char* DescribeSystemError(int code);

}  // namespace bmptrace::platform
