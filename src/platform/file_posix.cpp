#include "platform/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bmptrace::platform {

File* OpenFile(const char* path, const char* mode) {
  errno = 0;
  File* file = std::fopen(path, mode);
  if (file == nullptr) return nullptr;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::size_t ReadFile(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  return std::fread(buffer, itemSize, itemCount, file);
}

std::size_t WriteFile(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  return std::fwrite(buffer, itemSize, itemCount, file);
}

bool AtEndOfFile(File* file) { return std::feof(file) != 0; }

void SkipBytes(File* file, std::uint64_t count) {
  if (count == 0) return;
  struct stat info;
  const bool seekable = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  if (seekable && count <= static_cast<std::uint64_t>(INT64_MAX)) {
    // A regular file: seek, and mark the end when the skip runs past it so that
    // the next read meets the end exactly as a read of the skipped bytes would.
    const off_t here = ftello(file);
    if (here >= 0 && static_cast<std::uint64_t>(here) <= static_cast<std::uint64_t>(INT64_MAX) - count) {
      const std::uint64_t target = static_cast<std::uint64_t>(here) + count;
      if (target <= static_cast<std::uint64_t>(info.st_size)) {
        if (fseeko(file, static_cast<off_t>(target), SEEK_SET) == 0) return;
      } else if (fseeko(file, 0, SEEK_END) == 0) {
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
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return UINT64_MAX;
  const off_t here = ftello(file);
  if (here < 0) return UINT64_MAX;
  if (here >= info.st_size) return 0;
  return static_cast<std::uint64_t>(info.st_size - here);
}

bool FlushFile(File* file) { return std::fflush(file) == 0 && std::ferror(file) == 0; }

bool CloseFile(File* file) {
  const bool clean = std::ferror(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return clean && closed;
}

void DiscardFile(File* file, const char* path) {
  struct stat opened;
  const bool regular = fstat(fileno(file), &opened) == 0 && S_ISREG(opened.st_mode);
  const int saved = errno;
  std::fclose(file);
  if (regular) {
    struct stat named;
    if (stat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      unlink(path);
    }
  }
  errno = saved;
}

int LastSystemError() { return errno; }

const char* DescribeSystemError(int code) { return std::strerror(code); }

}  // namespace bmptrace::platform
