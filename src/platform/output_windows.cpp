// Output files on Windows: the temporary file created with _O_EXCL and moved
// into place by MoveFileEx, which replaces an existing file only when told
// to. Links are not followed: a link is replaced like a file.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/output_file.h"
#include "platform/output_system.h"
#include "platform/windows_files.h"

namespace bmptrace::platform {

namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

// A name that opens as something other than a disk file: NUL, CON, a pipe.
bool IsDevice(const char* path) {
  const WidePath wide(path);
  HANDLE handle = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type != FILE_TYPE_DISK;
}

}  // namespace

char* FollowLinks(const char* path) {
  char* copy = CopyText(path);
  if (copy == nullptr) errno = ENOMEM;
  return copy;
}

ExistingOutput InspectOutput(const char* path, const char* destination) {
  ExistingOutput existing;
  struct _stat64 info;
  if (IsDevice(destination)) {
    existing.kind = ExistingOutput::Kind::kOther;
    existing.nameTaken = true;
    return existing;
  }
  const WidePath wide(destination);
  if (_wstat64(wide.get(), &info) != 0) return existing;
  existing.nameTaken = true;
  switch (info.st_mode & _S_IFMT) {
    case _S_IFREG: existing.kind = ExistingOutput::Kind::kRegular; break;
    case _S_IFDIR: existing.kind = ExistingOutput::Kind::kFolder; break;
    default: existing.kind = ExistingOutput::Kind::kOther; break;
  }
  existing.permissions = static_cast<unsigned>(info.st_mode & (_S_IREAD | _S_IWRITE));
  (void)path;
  return existing;
}

std::FILE* CreateTemporary(const char* path, const ExistingOutput&) {
  // A read-only file cannot be replaced by MoveFileEx: it keeps its
  // attribute and the rename fails, which is what read-only asks for.
  const WidePath wide(path);
  if (wide.failed) {
    errno = ENOMEM;
    return nullptr;
  }
  const int descriptor = _wopen(wide.get(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    _close(descriptor);
    _wunlink(wide.get());
    errno = error;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool MoveIntoPlace(const char* temporary, const char* destination, bool mayReplace) {
  const DWORD flags = mayReplace ? MOVEFILE_REPLACE_EXISTING : 0;
  const WidePath from(temporary);
  const WidePath to(destination);
  if (from.failed || to.failed) {
    errno = ENOMEM;
    return false;
  }
  if (MoveFileExW(from.get(), to.get(), flags)) return true;
  errno = ErrnoOf(GetLastError());
  return false;
}

void ReserveTemporary(std::FILE* stream, std::uint64_t bytes) {
  // The writes take their room as they go.
  static_cast<void>(stream);
  static_cast<void>(bytes);
}

void RemoveFileNamed(const char* path) {
  const int saved = errno;
  const WidePath wide(path);
  DeleteFileW(wide.get());
  errno = saved;
}

bool ExistingFile(const char* path) {
  struct _stat64 info;
  const WidePath wide(path);
  return _wstat64(wide.get(), &info) == 0 || IsDevice(path);
}

bool SameExistingFile(const char* a, const char* b) {
  FileIdentity first;
  FileIdentity second;
  return IdentityOfFileNamed(a, first) && IdentityOfFileNamed(b, second) && first == second;
}

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

}  // namespace bmptrace::platform
