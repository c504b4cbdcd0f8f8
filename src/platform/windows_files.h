// What names a file on Windows, and how a UTF-8 path reaches the wide calls:
// shared by the file layer and the output files.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/memory.h"

namespace bmptrace::platform {

// A UTF-8 path as the wide calls take it: in a buffer of its own up to the
// classic path length, in a block that the holder releases beyond it. Empty
// when the path is not valid UTF-8, which names no file; `failed` when the
// block could not be had (errno ENOMEM).
class WidePath {
 public:
  explicit WidePath(const char* path) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return;
    wchar_t* target = short_;
    if (units > kShortUnits) {
      block_ = static_cast<wchar_t*>(Allocate(static_cast<std::uint64_t>(units) * sizeof(wchar_t)));
      if (block_ == nullptr) {
        failed = true;
        return;
      }
      target = block_;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, target, units) == units) wide_ = target;
  }
  ~WidePath() { Release(block_); }
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;
  const wchar_t* get() const { return wide_; }

  bool failed = false;

 private:
  static constexpr int kShortUnits = MAX_PATH;
  wchar_t short_[kShortUnits] = {0};
  wchar_t* block_ = nullptr;
  const wchar_t* wide_ = short_;
};

// The volume and index that name a file on its volume, the counterpart of a
// device and inode number.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

// The identity of an open file, or of the existing file (or folder) `path`.
bool IdentityOf(HANDLE handle, FileIdentity& identity);
bool IdentityOfFileNamed(const char* path, FileIdentity& identity);

}  // namespace bmptrace::platform
