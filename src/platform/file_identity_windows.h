// What names a file on Windows, the counterpart of a device and inode number:
// its volume and its index on the volume.
#pragma once

#include <windows.h>

namespace bmptrace::platform {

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
