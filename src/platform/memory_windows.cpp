#include <windows.h>

#include <cstdint>

namespace bmptrace::platform {

// The commit limit (physical memory plus the page files): more than this can
// never be held at once.
std::uint64_t MachineMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  const std::uint64_t total = status.ullTotalPageFile > status.ullTotalPhys ? status.ullTotalPageFile
                                                                            : status.ullTotalPhys;
  return total < 64 ? UINT64_MAX : total;
}

// The memory the process could still commit now (within the commit limit and
// any limit of its own).
std::uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullAvailPageFile;
}

}  // namespace bmptrace::platform
