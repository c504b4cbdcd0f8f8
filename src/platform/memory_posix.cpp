#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bmptrace::platform {

// Physical memory plus swap: more than this can never be held at once.
std::uint64_t MachineMemoryBytes() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return UINT64_MAX;
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  const std::uint64_t total = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * unit;
  return total < 64 ? UINT64_MAX : total;
}

namespace {

// The first number in the file at `path`, or false when there is none ("max").
bool ReadNumber(const char* path, std::uint64_t& number) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  unsigned long long value = 0;
  const bool read = std::fscanf(file, "%llu", &value) == 1;
  std::fclose(file);
  number = value;
  return read;
}

// MemAvailable (free memory and what the system can reclaim at once) plus
// free swap, from /proc/meminfo; sysinfo's free and buffer memory where the
// file is missing.
std::uint64_t FreeMemoryBytes() {
  std::uint64_t available = 0;
  std::uint64_t swapFree = 0;
  bool haveAvailable = false;
  bool haveSwap = false;
  if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      unsigned long long kib = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        available = kib * 1024;
        haveAvailable = true;
      } else if (std::sscanf(line, "SwapFree: %llu kB", &kib) == 1) {
        swapFree = kib * 1024;
        haveSwap = true;
      }
    }
    std::fclose(file);
  }
  if (haveAvailable && haveSwap) return available + swapFree;
  struct sysinfo info;
  if (sysinfo(&info) != 0) return UINT64_MAX;
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return (static_cast<std::uint64_t>(info.freeram) + info.bufferram + info.freeswap) * unit;
}

// What is left under a resource limit of the process, given what it uses.
std::uint64_t LeftUnder(int resource, std::uint64_t used) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const std::uint64_t ceiling = static_cast<std::uint64_t>(limit.rlim_cur);
  return used >= ceiling ? 0 : ceiling - used;
}

// What is left under the memory limits of the process's control group and
// of the groups above it (cgroup v2).
std::uint64_t LeftInControlGroup() {
  std::FILE* file = std::fopen("/proc/self/cgroup", "r");
  if (file == nullptr) return UINT64_MAX;
  char line[4096];
  std::string group;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "0::", 3) == 0) {
      group = line + 3;
      while (!group.empty() && (group.back() == '\n' || group.back() == '/')) group.pop_back();
    }
  }
  std::fclose(file);
  std::uint64_t left = UINT64_MAX;
  for (;;) {
    const std::string folder = "/sys/fs/cgroup" + group;
    std::uint64_t limit = 0;
    std::uint64_t current = 0;
    if (ReadNumber((folder + "/memory.max").c_str(), limit) && ReadNumber((folder + "/memory.current").c_str(), current)) {
      const std::uint64_t here = current >= limit ? 0 : limit - current;
      if (here < left) left = here;
    }
    if (group.empty()) break;
    group.erase(group.rfind('/'));
  }
  return left;
}

std::uint64_t Smaller(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }

}  // namespace

// The memory the system could give the process now.
std::uint64_t AvailableMemoryBytes() {
  std::uint64_t left = FreeMemoryBytes();
  // /proc/self/statm: the whole size and the data and stack size, in pages.
  unsigned long long sizePages = 0;
  unsigned long long dataPages = 0;
  if (std::FILE* file = std::fopen("/proc/self/statm", "r")) {
    unsigned long long ignored = 0;
    if (std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &sizePages, &ignored, &ignored, &ignored, &ignored,
                    &dataPages) != 6) {
      sizePages = dataPages = 0;
    }
    std::fclose(file);
  }
  const long page = sysconf(_SC_PAGESIZE);
  const std::uint64_t pageBytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  left = Smaller(left, LeftUnder(RLIMIT_AS, sizePages * pageBytes));
  left = Smaller(left, LeftUnder(RLIMIT_DATA, dataPages * pageBytes));
#if defined(__linux__)
  left = Smaller(left, LeftInControlGroup());
#endif
  return left;
}

}  // namespace bmptrace::platform
