/*
 * UsableProcessors starts from the affinity count, falls back to the standard library's count and
 * then to 1, and on Linux lowers the result to the control group's quota. The helpers answer 0 for
 * "unknown" or "no limit", so a caller tests for 0 before it compares counts.
 */
#include "platform/processors.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace bmptrace::platform {

namespace {

// A file that cannot be opened gives empty text, which the quota functions read as no limit.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The processors of the calling thread's affinity mask (that of the
// process, unless a thread changed its own); 0 when unknown.
std::uint32_t ProcessorsOfAffinity() {
#ifdef __linux__
  // A mask large enough for any machine.
  for (int count = 1024; count <= (1 << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    // The call fails when the mask is smaller than the kernel's, so a failure retries with twice
    // the size.
    if (sched_getaffinity(0, size, set) == 0) {
      const int processors = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return processors > 0 ? static_cast<std::uint32_t>(processors) : 0;
    }
    CPU_FREE(set);
  }
#endif
  return 0;
}

}  // namespace

std::uint32_t ProcessorsOfQuota(const std::string& cpuMax) {
  std::istringstream line(cpuMax);
  std::string quota;
  unsigned long long period = 0;
  if (!(line >> quota >> period) || period == 0 || quota == "max") return 0;
  char* end = nullptr;
  const unsigned long long microseconds = std::strtoull(quota.c_str(), &end, 10);
  if (end == quota.c_str() || *end != '\0' || microseconds == 0) return 0;
  // "50000 100000" gives 149999 / 100000 = 1: rounding down would give 0, which means no limit.
  const unsigned long long processors = (microseconds + period - 1) / period;
  return processors > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(processors);
}

std::uint32_t ProcessorsOfControlGroup(const std::string& root, const std::string& ownGroup) {
  // The cgroup v2 line is "0::/path/of/the/group".
  std::istringstream lines(ownGroup);
  std::string path;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 3, "0::") == 0) path = line.substr(3);
  }
  if (path.empty() || path[0] != '/') return 0;
  std::uint32_t tightest = 0;
  for (;;) {
    const std::uint32_t allowed = ProcessorsOfQuota(FileText(root + path + "/cpu.max"));
    // A group without a limit returns 0, which must not win the minimum.
    if (allowed != 0 && (tightest == 0 || allowed < tightest)) tightest = allowed;
    if (path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    // "/a/b" becomes "/a", then "/"; cutting at slash 0 would leave an empty path and miss the
    // loop's end.
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return tightest;
}

std::uint32_t UsableProcessors() {
  std::uint32_t processors = ProcessorsOfAffinity();
  if (processors == 0) processors = std::thread::hardware_concurrency();
  if (processors == 0) processors = 1;
#ifdef __linux__
  const std::uint32_t quota = ProcessorsOfControlGroup("/sys/fs/cgroup", FileText("/proc/self/cgroup"));
  if (quota != 0 && quota < processors) processors = quota;
#endif
  return processors;
}

}  // namespace bmptrace::platform
