// Files on Windows: UTF-8 paths opened through the wide calls, folder
// detection, 64-bit positions through the C runtime, and the removal of a cut
// output file, by volume and file index.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/file_position.h"
#include "platform/windows_files.h"
#include "platform/memory.h"

namespace bmptrace::platform {

namespace {

bool IsFolder(const struct _stat64& info) { return (info.st_mode & _S_IFMT) == _S_IFDIR; }

}  // namespace

bool IdentityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return true;
}

bool IdentityOfFileNamed(const char* path, FileIdentity& identity) {
  const WidePath wide(path);
  HANDLE named = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = IdentityOf(named, identity);
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return known;
}

std::FILE* OpenStream(const char* path, const char* mode) {
  errno = 0;
  const WidePath wide(path);
  if (wide.failed) {
    errno = ENOMEM;
    return nullptr;
  }
  // The C runtime opens no folder, but says so with EACCES; checking the name
  // first gives the same reason as on other systems.
  struct _stat64 named;
  if (_wstat64(wide.get(), &named) == 0 && IsFolder(named)) {
    errno = EISDIR;
    return nullptr;
  }
  const wchar_t* wideMode = mode[0] == 'r' ? L"rb" : L"wb";
  std::FILE* file = _wfopen(wide.get(), wideMode);
  if (file == nullptr) return nullptr;
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) == 0 && IsFolder(info)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* OpenStreamForRewrite(const char* path) {
  errno = 0;
  const WidePath wide(path);
  if (wide.failed) {
    errno = ENOMEM;
    return nullptr;
  }
  struct _stat64 named;
  if (_wstat64(wide.get(), &named) == 0 && IsFolder(named)) {
    errno = EISDIR;
    return nullptr;
  }
  // The flags of fopen's "wb" without _O_TRUNC.
  const int descriptor = _wopen(wide.get(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int saved = errno;
    _close(descriptor);
    errno = saved;
    return nullptr;
  }
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) == 0 && IsFolder(info)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Windows raises no signal for a broken pipe: a write just fails.
std::size_t WriteStream(const void* buffer, std::size_t itemSize, std::size_t itemCount, std::FILE* stream) {
  return std::fwrite(buffer, itemSize, itemCount, stream);
}

bool FlushStream(std::FILE* stream) { return std::fflush(stream) == 0; }

bool CloseStream(std::FILE* stream) { return std::fclose(stream) == 0; }

bool EndStreamAt(std::FILE* file, std::uint64_t length) {
  if (std::fflush(file) != 0) return false;
  std::uint64_t size = 0;
  if (!RegularFileSize(file, size) || size == length) return true;
  return length <= static_cast<std::uint64_t>(INT64_MAX) && _chsize_s(_fileno(file), static_cast<__int64>(length)) == 0;
}

bool RegularFileSize(std::FILE* file, std::uint64_t& size) {
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG || info.st_size < 0) {
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::size_t ReadStreamAt(std::FILE* file, void* buffer, std::size_t bytes, std::uint64_t offset, int& error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  std::size_t got = 0;
  while (got < bytes) {
    const std::uint64_t at = offset + got;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t piece = bytes - got < (1u << 30) ? bytes - got : (1u << 30);
    DWORD read = 0;
    if (!ReadFile(handle, static_cast<char*>(buffer) + got, static_cast<DWORD>(piece), &read, &place)) {
      if (GetLastError() != ERROR_HANDLE_EOF) error = EIO;  // a failed read, not the end
      break;
    }
    if (read == 0) break;
    got += read;
  }
  return got;
}

std::int64_t TellFile(std::FILE* file) {
  const __int64 here = _ftelli64(file);
  return here < 0 ? -1 : static_cast<std::int64_t>(here);
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool SeekFileEnd(std::FILE* file) { return _fseeki64(file, 0, SEEK_END) == 0; }

void DiscardStream(std::FILE* file, const char* path) {
  std::uint64_t size = 0;
  FileIdentity opened;
  const bool regular = RegularFileSize(file, size) &&
                       IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), opened);
  const int saved = errno;
  std::fclose(file);
  if (regular) {
    // Windows removes no open file, so the name is looked up after the close,
    // and only the file that was written is removed, not one that has taken
    // its name since.
    const WidePath wide(path);
    HANDLE named = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FileIdentity found;
    const bool same = IdentityOf(named, found) && found == opened;
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    if (same) DeleteFileW(wide.get());
  }
  errno = saved;
}

}  // namespace bmptrace::platform
