// A small set of threads that one owner (a tracer) keeps for its traces: the
// threads start the first time the owner asks for them and end when the set
// is destroyed. Nothing in it is shared between owners.
#pragma once

#include <atomic>
#include <cstdint>

namespace bmptrace::platform {

// More threads than this for one picture would only wait for each other.
constexpr std::uint32_t kMostThreads = 256;

struct Workers;

// A set with no thread yet; null when memory runs out.
Workers* CreateWorkers();
// Ends and joins the set's threads, then releases it; null is ignored.
void DestroyWorkers(Workers* workers);

// Runs job(context, worker) on up to `count` workers at once, worker 0 on
// the calling thread, and returns when every one that began has returned.
// A job is a loop that takes work from a shared queue until none is left:
// worker 0's call returns only then, and a worker that wakes after that
// does not call it. Returns the most workers the call could have used:
// fewer than `count` when the system gives fewer threads (at least 1, the
// caller itself; also for a null set). One call at a time per set.
std::uint32_t RunOnWorkers(Workers* workers, std::uint32_t count, void (*job)(void* context, std::uint32_t worker),
                           void* context);

// Counts that the jobs of a round raise and wait for, and the sleep of a job
// that waits long for one. A waiter asks again at once for some
// microseconds, the usual wait (a neighbour a few rows ahead), then takes
// turns with the other threads for up to 2 ms (a neighbour that lost its
// core for a moment), and then sleeps on a condition of the set until a
// raise of the count wakes it.
using Count = std::atomic<std::uint32_t>;

// Returns once `count` has reached `least`: what the thread that raised it
// wrote before raising it is then visible. A null set only asks again.
void AwaitCount(Workers* workers, const Count& count, std::uint32_t least);
// Returns once `count` is no longer `seen`, in the same way.
void AwaitChange(Workers* workers, const Count& count, std::uint32_t seen);
// Sets `count` to `value`, or adds 1 to it, and wakes the set's sleepers, who
// look at their counts again.
void RaiseCount(Workers* workers, Count& count, std::uint32_t value);
void BumpCount(Workers* workers, Count& count);

}  // namespace bmptrace::platform
