// Files on POSIX systems: folder detection, positions, writes that raise no
// SIGPIPE and the removal of a cut output file, by device and inode number.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <ctime>

#include "platform/file_position.h"

namespace bmptrace::platform {

namespace {

// Keeps SIGPIPE from the calling thread while it lives: a write to a pipe or
// socket whose reader has gone then fails with EPIPE, and the signal it
// raised is taken back before the thread's mask is restored, so the host
// never receives it. A SIGPIPE that was already pending is left alone.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
  }
  ~SigpipeBlocked() {
    if (!blocked_) return;
    const int saved = errno;
    sigset_t pending;
    if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool blocked_ = false;
};

// Files whose recorded size is not their content: /proc and /sys make their
// bytes when read.
bool SizeSaysNothing(int descriptor, const struct stat& info) {
  if (info.st_size == 0) return true;
#if defined(__linux__)
  struct statfs system;
  constexpr long kProcMagic = 0x9fa0;
  constexpr long kSysMagic = 0x62656572;
  if (fstatfs(descriptor, &system) == 0 &&
      (static_cast<long>(system.f_type) == kProcMagic || static_cast<long>(system.f_type) == kSysMagic)) {
    return true;
  }
#else
  (void)descriptor;
#endif
  return false;
}

}  // namespace

std::size_t WriteStream(const void* buffer, std::size_t itemSize, std::size_t itemCount, std::FILE* stream) {
  const SigpipeBlocked quiet;
  return std::fwrite(buffer, itemSize, itemCount, stream);
}

bool FlushStream(std::FILE* stream) {
  const SigpipeBlocked quiet;
  return std::fflush(stream) == 0;
}

bool CloseStream(std::FILE* stream) {
  const SigpipeBlocked quiet;
  return std::fclose(stream) == 0;
}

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
  if (!FlushStream(file)) return false;
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) == length) return true;
  return static_cast<std::uint64_t>(static_cast<off_t>(length)) == length &&
         ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
}

bool RegularFileSize(std::FILE* file, std::uint64_t& size) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  if (SizeSaysNothing(fileno(file), info)) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::size_t ReadStreamAt(std::FILE* file, void* buffer, std::size_t bytes, std::uint64_t offset, int& error) {
  std::size_t got = 0;
  while (got < bytes) {
    const std::uint64_t at = offset + got;
    if (static_cast<std::uint64_t>(static_cast<off_t>(at)) != at) break;
    const ssize_t read = pread(fileno(file), static_cast<char*>(buffer) + got, bytes - got, static_cast<off_t>(at));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) error = errno != 0 ? errno : EIO;  // a failed read, not the end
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
  (void)CloseStream(file);
  if (regular) {
    struct stat named;
    if (stat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      unlink(path);
    }
  }
  errno = saved;
}

}  // namespace bmptrace::platform
