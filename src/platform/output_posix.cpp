// Output files on POSIX systems: links followed by readlink (not those the
// system would not follow for this process), the temporary
// file created with O_EXCL, and a rename that refuses to replace where the
// system has one (renameat2 on Linux; a hard link elsewhere).
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/output_file.h"
#include "platform/output_system.h"

namespace bmptrace::platform {

namespace {

// As many links as the system itself follows before ELOOP.
constexpr int kMostLinks = 40;

// The target of the link `path`, allocated, relative targets joined to the
// link's folder; null with errno set.
char* LinkTarget(const char* path, std::size_t linkSize) {
  std::size_t capacity = linkSize > 0 ? linkSize + 1 : 256;
  for (;;) {
    char* target = NewText(capacity);
    if (target == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    const ssize_t length = readlink(path, target, capacity);
    if (length < 0) {
      const int error = errno;
      ReleaseText(target);
      errno = error;
      return nullptr;
    }
    if (static_cast<std::size_t>(length) < capacity) {
      target[length] = '\0';
      if (target[0] == '/') return target;
      const char* slash = std::strrchr(path, '/');
      if (slash == nullptr) return target;
      const std::size_t folderBytes = static_cast<std::size_t>(slash - path) + 1;
      char* joined = NewText(folderBytes + static_cast<std::size_t>(length) + 1);
      if (joined != nullptr) {
        std::memcpy(joined, path, folderBytes);
        std::memcpy(joined + folderBytes, target, static_cast<std::size_t>(length) + 1);
      } else {
        errno = ENOMEM;
      }
      ReleaseText(target);
      return joined;
    }
    ReleaseText(target);  // the link grew since lstat: try again, larger
    capacity *= 2;
  }
}

// Whether the system, guarding links in shared folders, would follow the
// link `path` (whose own status is `link`) for this process: not a link in a
// folder that anyone may write to and that keeps its files to their owners
// (sticky, as /tmp), unless the link is the process's own or the folder's
// owner's. Another user may plant such a link where this process will
// write, pointing at a file it may not even read; following it would let
// that user choose which file is replaced. So it is never followed, whether
// the system guards links or not.
bool MayFollowLink(const char* path, const struct stat& link) {
  if (link.st_uid == geteuid()) return true;
  const char* slash = std::strrchr(path, '/');
  struct stat folder;
  int found = -1;
  if (slash == nullptr) {
    found = stat(".", &folder);
  } else if (slash == path) {
    found = stat("/", &folder);
  } else {
    char* name = NewText(static_cast<std::size_t>(slash - path) + 1);
    if (name == nullptr) return false;
    std::memcpy(name, path, static_cast<std::size_t>(slash - path));
    name[slash - path] = '\0';
    found = stat(name, &folder);
    ReleaseText(name);
  }
  if (found != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == folder.st_uid;
}

}  // namespace

char* FollowLinks(const char* path) {
  char* current = CopyText(path);
  if (current == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  for (int hops = 0;; ++hops) {
    struct stat info;
    if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (hops == kMostLinks || !MayFollowLink(current, info)) {
      ReleaseText(current);
      errno = hops == kMostLinks ? ELOOP : EACCES;
      return nullptr;
    }
    char* next = LinkTarget(current, static_cast<std::size_t>(info.st_size));
    ReleaseText(current);
    if (next == nullptr) return nullptr;
    current = next;
  }
}

ExistingOutput InspectOutput(const char* path, const char* destination) {
  ExistingOutput existing;
  struct stat info;
  existing.nameTaken = lstat(path, &info) == 0;
  // The links of /proc/self/fd and /dev/fd name no file ("pipe:[1234]"), yet
  // stat follows them to the pipe or device itself.
  if (stat(destination, &info) != 0 && stat(path, &info) != 0) return existing;
  if (S_ISREG(info.st_mode)) {
    existing.kind = ExistingOutput::Kind::kRegular;
  } else if (S_ISDIR(info.st_mode)) {
    existing.kind = ExistingOutput::Kind::kFolder;
  } else {
    existing.kind = ExistingOutput::Kind::kOther;
  }
  existing.permissions = static_cast<unsigned>(info.st_mode & 0777);
  existing.owner = info.st_uid;
  existing.group = info.st_gid;
  return existing;
}

std::FILE* CreateTemporary(const char* path, const ExistingOutput& existing) {
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  // Held until the file is closed: a temporary file whose lock can be taken
  // belongs to no living writer, and a cleaner may remove it. A file system
  // without locks leaves the file unlocked, as it would be anyway.
  const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  static_cast<void>(locked);
  if (existing.kind == ExistingOutput::Kind::kRegular) {
    // The replaced file's owner where the system lets us (root, or a group
    // of our own), and its permission bits.
    struct stat created;
    if (fstat(descriptor, &created) == 0 &&
        (created.st_uid != existing.owner || created.st_gid != existing.group)) {
      // Where the system refuses, the file stays ours.
      const bool owned = fchown(descriptor, static_cast<uid_t>(existing.owner), static_cast<gid_t>(existing.group)) == 0;
      static_cast<void>(owned);
    }
    (void)fchmod(descriptor, static_cast<mode_t>(existing.permissions));
  }
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(path);
    errno = error;
    return nullptr;
  }
  // The writer hands over large blocks: no buffer of the stream's own.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool MoveIntoPlace(const char* temporary, const char* destination, bool mayReplace) {
  if (mayReplace) return rename(temporary, destination) == 0;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, temporary, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A hard link never replaces; the temporary name then goes.
  if (link(temporary, destination) == 0) {
    unlink(temporary);
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links: checked, then renamed. Another process
  // could create the output in between; none of ours does.
  struct stat info;
  if (lstat(destination, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(temporary, destination) == 0;
}

void ReserveTemporary(std::FILE* stream, std::uint64_t bytes) {
#if defined(__linux__)
  // fallocate, not posix_fallocate: where the file system cannot take the
  // blocks at once the C library would write zeros first, twice the bytes.
  // A file size limit below the picture is left to the writes, which meet it
  // as they would without the reservation.
  if (bytes == 0 || bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && bytes > static_cast<std::uint64_t>(limit.rlim_cur)) return;
  const int saved = errno;
  const int descriptor = fileno(stream);
  // A reservation that fails part of the way may keep some blocks: the empty
  // file is made empty again, as it was.
  // (Should that fail too, the writes still fill the file from its start,
  // and the failure of any of them removes it.)
  const bool emptied = fallocate(descriptor, 0, 0, static_cast<off_t>(bytes)) == 0 || ftruncate(descriptor, 0) == 0;
  static_cast<void>(emptied);
  errno = saved;
#else
  static_cast<void>(stream);
  static_cast<void>(bytes);
#endif
}

void RemoveFileNamed(const char* path) {
  const int saved = errno;
  unlink(path);
  errno = saved;
}

bool ExistingFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

bool SameExistingFile(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(getpid()); }

}  // namespace bmptrace::platform
