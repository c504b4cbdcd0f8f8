// Files on POSIX systems: folder detection, positions and the removal of a cut
// output file, by device and inode number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_position.h"

namespace bmptrace::platform {

std::FILE* OpenStream(const char* path, const char* mode) {
  errno = 0;
  std::FILE* file = std::fopen(path, mode);
  if (file == nullptr) return nullptr;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* OpenStreamForRewrite(const char* path) {
  errno = 0;
  // The flags of fopen's "wb" without O_TRUNC.
  const int descriptor = open(path, O_WRONLY | O_CREAT, 0666);
  if (descriptor < 0) return nullptr;
  struct stat info;
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(descriptor);
    errno = EISDIR;
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int saved = errno;
    close(descriptor);
    errno = saved;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool EndStreamAt(std::FILE* file, std::uint64_t length) {
  if (std::fflush(file) != 0) return false;
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) == length) return true;
  return static_cast<std::uint64_t>(static_cast<off_t>(length)) == length &&
         ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
}

bool RegularFileSize(std::FILE* file, std::uint64_t& size) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::size_t ReadStreamAt(std::FILE* file, void* buffer, std::size_t bytes, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < bytes) {
    const std::uint64_t at = offset + got;
    if (static_cast<std::uint64_t>(static_cast<off_t>(at)) != at) break;
    const ssize_t read = pread(fileno(file), static_cast<char*>(buffer) + got, bytes - got, static_cast<off_t>(at));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  return got;
}

std::int64_t TellFile(std::FILE* file) {
  const off_t here = ftello(file);
  return here < 0 ? -1 : static_cast<std::int64_t>(here);
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  return static_cast<std::uint64_t>(static_cast<off_t>(offset)) == offset &&
         fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SeekFileEnd(std::FILE* file) { return fseeko(file, 0, SEEK_END) == 0; }

void DiscardStream(std::FILE* file, const char* path) {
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

}  // namespace bmptrace::platform
