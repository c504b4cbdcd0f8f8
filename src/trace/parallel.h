// Work of one trace shared among the threads of its state: numbered jobs
// taken in increasing order by whichever worker is free, and the progress
// counters through which a job waits for rows that an earlier job makes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bitmap/row_band.h"
#include "platform/workers.h"
#include "trace/trace_state.h"

namespace bmptrace {

// The threads a trace of `state` may use: 1 unless it has a set of workers,
// at most as many as a set has.
inline std::uint32_t TraceThreads(const TraceState& state) {
  if (state.workers == nullptr || state.threads < 1) return 1;
  return state.threads < platform::kMostThreads ? state.threads : platform::kMostThreads;
}

template <typename Work>
struct JobQueue {
  std::atomic<std::uint64_t> next{0};
  std::uint64_t jobs = 0;
  Work* work = nullptr;
};

template <typename Work>
void TakeJobs(void* context, std::uint32_t) {
  JobQueue<Work>& queue = *static_cast<JobQueue<Work>*>(context);
  for (;;) {
    const std::uint64_t job = queue.next.fetch_add(1, std::memory_order_relaxed);
    if (job >= queue.jobs) return;
    (*queue.work)(job);
  }
}

// Runs work(job) for every job from 0 to jobs - 1 and returns when all are
// done. With more than one thread the jobs run at once, each begun only after
// every lower job has begun, so a job may wait for a lower one without ever
// waiting for one that no worker runs. With one thread they run in turn on
// the calling thread.
template <typename Work>
void ForEachJob(const TraceState& state, std::uint64_t jobs, Work& work) {
  const std::uint32_t threads = TraceThreads(state);
  if (threads <= 1 || jobs <= 1) {
    for (std::uint64_t job = 0; job < jobs; ++job) work(job);
    return;
  }
  JobQueue<Work> queue;
  queue.jobs = jobs;
  queue.work = &work;
  platform::RunOnWorkers(state.workers, jobs < threads ? static_cast<std::uint32_t>(jobs) : threads, TakeJobs<Work>,
                         &queue);
}

// Hands the rows of a band of the reader or the writer to the threads of the
// state at `owner`, a few runs of rows a thread.
inline void RunTraceRows(const void* owner, std::uint64_t count, void (*job)(void* context, std::uint64_t i),
                         void* context) {
  const TraceState& state = *static_cast<const TraceState*>(owner);
  const std::uint64_t runs = std::min<std::uint64_t>(count, 4 * std::uint64_t{TraceThreads(state)});
  auto run = [&](std::uint64_t r) {
    for (std::uint64_t i = count * r / runs; i < count * (r + 1) / runs; ++i) job(context, i);
  };
  ForEachJob(state, runs, run);
}

// The row runner of the fast form's reader and writer: on the state's
// threads with bands of a MiB a thread up to 2 MiB, or on one thread in
// turn, in bands of a MiB. Larger bands would only hold more memory: their
// rows are quickly encoded, and the write of a band is one call.
inline RowRunner TraceRowRunner(const TraceState& state) {
  RowRunner runner;
  const std::uint32_t threads = TraceThreads(state);
  if (threads <= 1) return runner;
  runner.run = RunTraceRows;
  runner.owner = &state;
  runner.bandBytes = kBandBytes * std::min<std::uint32_t>(threads, 2);
  runner.threads = threads;
  return runner;
}

// How far a job has come, for the jobs that follow it: a count that only
// grows, raised with platform::RaiseCount and awaited with
// platform::AwaitCount, on the state's workers.
using Progress = platform::Count;

}  // namespace bmptrace
