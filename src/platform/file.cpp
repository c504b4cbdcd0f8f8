// The part of the file layer that is the same on every system: plain C
// streams, with positions and sizes through file_position.h, and blocks of
// memory that read and write like files.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_position.h"
#include "platform/output_file.h"

namespace bmptrace::platform {

namespace {

File* WrapStream(std::FILE* stream) {
  if (stream == nullptr) return nullptr;
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    std::fclose(stream);
    errno = ENOMEM;
    return nullptr;
  }
  file->stream = stream;
  return file;
}

bool InMemory(const File* file) { return file->stream == nullptr; }

std::size_t ReadMemory(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  if (itemSize == 0 || itemCount == 0) return 0;
  const std::uint64_t left = file->size - file->position;
  const std::uint64_t wanted = static_cast<std::uint64_t>(itemSize) * itemCount;  // size_t · size_t fits 64 bits here
  const std::uint64_t items = wanted <= left ? itemCount : left / itemSize;
  // As fread: the bytes of a last, incomplete item arrive too.
  const std::uint64_t bytes = wanted <= left ? wanted : left;
  if (bytes > 0) std::memcpy(buffer, file->readBytes + file->position, static_cast<std::size_t>(bytes));
  file->position += bytes;
  if (wanted > left) file->atEnd = true;
  return static_cast<std::size_t>(items);
}

std::size_t WriteMemory(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(itemSize) * itemCount;
  if (file->failed || bytes > file->capacity - file->position) {
    file->failed = true;
    errno = ENOSPC;
    return 0;
  }
  if (bytes > 0) std::memcpy(file->writeBytes + file->position, buffer, static_cast<std::size_t>(bytes));
  file->position += bytes;
  if (file->position > file->size) file->size = file->position;
  return itemCount;
}

}  // namespace

File* OpenFile(const char* path, const char* mode) { return WrapStream(OpenStream(path, mode)); }

File* OpenFileForRewrite(const char* path) { return WrapStream(OpenStreamForRewrite(path)); }

File* AdoptStream(std::FILE* stream) { return WrapStream(stream); }

File* OpenMemoryForReading(const void* bytes, std::uint64_t size) {
  File* file = new (std::nothrow) File;
  if (file == nullptr) return nullptr;
  file->readBytes = static_cast<const std::uint8_t*>(bytes);
  file->size = bytes == nullptr ? 0 : size;
  return file;
}

File* OpenMemoryForWriting(void* bytes, std::uint64_t capacity) {
  File* file = new (std::nothrow) File;
  if (file == nullptr) return nullptr;
  file->writeBytes = static_cast<std::uint8_t*>(bytes);
  file->capacity = bytes == nullptr ? 0 : capacity;
  return file;
}

std::uint64_t WrittenSize(const File* file) { return InMemory(file) ? file->size : 0; }

bool EndFileAt(File* file, std::uint64_t length) {
  if (!InMemory(file)) return EndStreamAt(file->stream, length);
  if (file->failed || length > file->capacity) return false;
  file->size = length;
  return true;
}

std::size_t ReadFile(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  if (InMemory(file)) return ReadMemory(buffer, itemSize, itemCount, file);
  return std::fread(buffer, itemSize, itemCount, file->stream);
}

std::size_t WriteFile(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  if (InMemory(file)) return WriteMemory(buffer, itemSize, itemCount, file);
  const std::size_t written = std::fwrite(buffer, itemSize, itemCount, file->stream);
  if (file->watch != nullptr && file->watch->wrote != nullptr) {
    file->watch->wrote(file->watch->context, static_cast<std::uint64_t>(written) * itemSize);
  }
  return written;
}

bool AtEndOfFile(File* file) { return InMemory(file) ? file->atEnd : std::feof(file->stream) != 0; }

void SkipBytes(File* file, std::uint64_t count) {
  if (count == 0) return;
  if (InMemory(file)) {
    const std::uint64_t left = file->size - file->position;
    if (count <= left) {
      file->position += count;
    } else {
      // As a read of the skipped bytes would: the end is met.
      file->position = file->size;
      file->atEnd = true;
    }
    return;
  }
  std::FILE* stream = file->stream;
  std::uint64_t size = 0;
  if (RegularFileSize(stream, size) && count <= static_cast<std::uint64_t>(INT64_MAX)) {
    // A regular file: seek, and mark the end when the skip runs past it so that
    // the next read meets the end exactly as a read of the skipped bytes would.
    const std::int64_t here = TellFile(stream);
    if (here >= 0 && static_cast<std::uint64_t>(here) <= static_cast<std::uint64_t>(INT64_MAX) - count) {
      const std::uint64_t target = static_cast<std::uint64_t>(here) + count;
      if (target <= size) {
        if (SeekFile(stream, target)) return;
      } else if (SeekFileEnd(stream)) {
        unsigned char probe;
        (void)std::fread(&probe, 1, 1, stream);  // sets the end-of-file indicator
        return;
      }
    }
  }
  unsigned char piece[4096];
  while (count > 0) {
    const std::size_t want = count < sizeof piece ? static_cast<std::size_t>(count) : sizeof piece;
    const std::size_t got = std::fread(piece, 1, want, stream);
    count -= got;
    if (got < want) return;
  }
}

bool ReadsAnywhere(File* file, std::uint64_t& position) {
  if (InMemory(file)) {
    position = file->position;
    return true;
  }
  std::uint64_t size = 0;
  const std::int64_t here = TellFile(file->stream);
  if (!RegularFileSize(file->stream, size) || here < 0) return false;
  position = static_cast<std::uint64_t>(here);
  return true;
}

std::size_t ReadFileAt(File* file, void* buffer, std::size_t bytes, std::uint64_t offset) {
  if (!InMemory(file)) return ReadStreamAt(file->stream, buffer, bytes, offset);
  if (offset >= file->size) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, file->size - offset));
  std::memcpy(buffer, file->readBytes + offset, count);
  return count;
}

std::uint64_t BytesLeft(File* file) {
  if (InMemory(file)) return file->size - file->position;
  std::uint64_t size = 0;
  if (!RegularFileSize(file->stream, size)) return UINT64_MAX;
  const std::int64_t here = TellFile(file->stream);
  if (here < 0) return UINT64_MAX;
  if (static_cast<std::uint64_t>(here) >= size) return 0;
  return size - static_cast<std::uint64_t>(here);
}

bool FlushFile(File* file) {
  if (InMemory(file)) return !file->failed;
  return std::fflush(file->stream) == 0 && std::ferror(file->stream) == 0;
}

bool CloseFile(File* file) {
  if (InMemory(file)) {
    const bool clean = !file->failed;
    delete file;
    return clean;
  }
  const bool clean = std::ferror(file->stream) == 0;
  const bool closed = std::fclose(file->stream) == 0;
  delete file;
  return clean && closed;
}

void DiscardFile(File* file, const char* path) {
  if (!InMemory(file)) DiscardStream(file->stream, path);
  delete file;
}

int LastSystemError() { return errno; }

const char* DescribeSystemError(int code) { return std::strerror(code); }

}  // namespace bmptrace::platform
