#include <sys/sysinfo.h>

#include <cstdint>

namespace bmptrace::platform {

// Physical memory plus swap: more than this can never be held at once.
std::uint64_t MachineMemoryBytes() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return UINT64_MAX;
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  const std::uint64_t total = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * unit;
  return total < 64 ? UINT64_MAX : total;
}

}  // namespace bmptrace::platform
