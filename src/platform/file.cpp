// The part of the file layer that is the same on every system: plain C
// streams, with positions and sizes through file_position.h.
#include "platform/file.h"

#include <cerrno>
#include <cstring>

#include "platform/file_position.h"

namespace bmptrace::platform {

std::size_t ReadFile(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  return std::fread(buffer, itemSize, itemCount, file);
}

std::size_t WriteFile(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  return std::fwrite(buffer, itemSize, itemCount, file);
}

bool AtEndOfFile(File* file) { return std::feof(file) != 0; }

void SkipBytes(File* file, std::uint64_t count) {
  if (count == 0) return;
  std::uint64_t size = 0;
  if (RegularFileSize(file, size) && count <= static_cast<std::uint64_t>(INT64_MAX)) {
    // A regular file: seek, and mark the end when the skip runs past it so that
    // the next read meets the end exactly as a read of the skipped bytes would.
    const std::int64_t here = TellFile(file);
    if (here >= 0 && static_cast<std::uint64_t>(here) <= static_cast<std::uint64_t>(INT64_MAX) - count) {
      const std::uint64_t target = static_cast<std::uint64_t>(here) + count;
      if (target <= size) {
        if (SeekFile(file, target)) return;
      } else if (SeekFileEnd(file)) {
        unsigned char probe;
        (void)std::fread(&probe, 1, 1, file);  // sets the end-of-file indicator
        return;
      }
    }
  }
  unsigned char piece[4096];
  while (count > 0) {
    const std::size_t want = count < sizeof piece ? static_cast<std::size_t>(count) : sizeof piece;
    const std::size_t got = std::fread(piece, 1, want, file);
    count -= got;
    if (got < want) return;
  }
}

std::uint64_t BytesLeft(File* file) {
  std::uint64_t size = 0;
  if (!RegularFileSize(file, size)) return UINT64_MAX;
  const std::int64_t here = TellFile(file);
  if (here < 0) return UINT64_MAX;
  if (static_cast<std::uint64_t>(here) >= size) return 0;
  return size - static_cast<std::uint64_t>(here);
}

bool FlushFile(File* file) { return std::fflush(file) == 0 && std::ferror(file) == 0; }

bool CloseFile(File* file) {
  const bool clean = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return clean && closed;
}

int LastSystemError() { return errno; }

const char* DescribeSystemError(int code) { return std::strerror(code); }

}  // namespace bmptrace::platform
