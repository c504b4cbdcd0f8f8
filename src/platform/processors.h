// How many processors this process may run on: those of its affinity mask
// (taskset, cpusets), no more than its control group's processor quota
// allows (cgroup v2 cpu.max, of its own group and of every group above it).
// "One per processor" means this many.
#pragma once

#include <cstdint>
#include <string>

namespace bmptrace::platform {

// At least 1.
std::uint32_t UsableProcessors();

// The processors a cpu.max line allows ("150000 100000": 2, the quota over
// the period rounded up); 0 for no limit ("max 100000") or a line that says
// nothing readable.
std::uint32_t ProcessorsOfQuota(const std::string& cpuMax);

// The tightest quota on the control group that `ownGroup` (the text of
// /proc/self/cgroup) names, and on every group above it, under the cgroup v2
// hierarchy mounted at `root`; 0 for no limit.
std::uint32_t ProcessorsOfControlGroup(const std::string& root, const std::string& ownGroup);

}  // namespace bmptrace::platform
