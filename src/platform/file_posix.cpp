// Files on POSIX systems: folder detection, positions and the removal of a cut
// output file, by device and inode number.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/file_position.h"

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

bool RegularFileSize(File* file, std::uint64_t& size) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::int64_t TellFile(File* file) {
  const off_t here = ftello(file);
  return here < 0 ? -1 : static_cast<std::int64_t>(here);
}

bool SeekFile(File* file, std::uint64_t offset) {
  return static_cast<std::uint64_t>(static_cast<off_t>(offset)) == offset &&
         fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SeekFileEnd(File* file) { return fseeko(file, 0, SEEK_END) == 0; }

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

}  // namespace bmptrace::platform
