// The threads wait on one condition for the next round of work. A round is
// numbered; a thread takes part in it when its number is below the round's
// worker count and the round is still open when it wakes. The caller works
// too; when its own part of the job returns, the job has nothing left to hand
// out, so it closes the round and waits only for the threads at work in it:
// a thread the system has not yet woken does not hold the round up.
//
// This file is built with exceptions: the standard thread and lock calls
// report a system's refusal (no more threads, for one) by throwing, and the
// set answers it by running on the threads it has. Nothing leaves the file
// by an exception.
#include "platform/workers.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace bmptrace::platform {

struct Workers {
  std::mutex lock;
  std::condition_variable wake;      // a new round, or the end
  std::condition_variable finished;  // the round's last worker is done
  std::thread threads[kMostThreads - 1];
  std::uint32_t started = 0;  // threads[0 .. started - 1] run Serve
  std::uint64_t round = 0;
  std::uint32_t taking = 0;   // workers of this round, the caller included
  std::uint32_t busy = 0;     // threads at work in this round
  bool open = false;          // threads may still join this round
  bool ending = false;
  void (*job)(void*, std::uint32_t) = nullptr;
  void* context = nullptr;

  // Worker `worker`, started under the lock during round `seen`.
  void Serve(std::uint32_t worker, std::uint64_t seen) {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      wake.wait(held, [&] { return ending || round != seen; });
      if (ending) return;
      seen = round;
      if (!open || worker >= taking) continue;
      ++busy;
      held.unlock();
      job(context, worker);
      held.lock();
      if (--busy == 0) finished.notify_one();
    }
  }
};

Workers* CreateWorkers() { return new (std::nothrow) Workers; }

void DestroyWorkers(Workers* workers) {
  if (workers == nullptr) return;
  try {
    {
      const std::lock_guard<std::mutex> held(workers->lock);
      workers->ending = true;
    }
    workers->wake.notify_all();
    for (std::uint32_t t = 0; t < workers->started; ++t) workers->threads[t].join();
  } catch (...) {
    // A thread that cannot be joined is left to end with the process.
    for (std::uint32_t t = 0; t < workers->started; ++t) {
      if (workers->threads[t].joinable()) workers->threads[t].detach();
    }
  }
  delete workers;
}

std::uint32_t RunOnWorkers(Workers* workers, std::uint32_t count, void (*job)(void*, std::uint32_t), void* context) {
  if (count > kMostThreads) count = kMostThreads;
  if (workers == nullptr || count <= 1) {
    job(context, 0);
    return 1;
  }
  std::uint32_t taking = 1;
  try {
    std::unique_lock<std::mutex> held(workers->lock);
    while (workers->started + 1 < count) {
      const std::uint32_t worker = workers->started + 1;
      const std::uint64_t round = workers->round;
      workers->threads[workers->started] = std::thread([workers, worker, round] { workers->Serve(worker, round); });
      ++workers->started;
    }
  } catch (...) {
    // Fewer threads than asked for: the round runs on those there are.
  }
  try {
    {
      const std::lock_guard<std::mutex> held(workers->lock);
      taking = workers->started + 1 < count ? workers->started + 1 : count;
      workers->taking = taking;
      workers->busy = 0;
      workers->open = true;
      workers->job = job;
      workers->context = context;
      ++workers->round;
    }
    workers->wake.notify_all();
  } catch (...) {
    job(context, 0);
    return 1;
  }
  job(context, 0);
  std::unique_lock<std::mutex> held(workers->lock, std::defer_lock);
  for (;;) {
    try {
      held.lock();
      break;
    } catch (...) {
      std::this_thread::yield();
    }
  }
  workers->open = false;
  workers->finished.wait(held, [&] { return workers->busy == 0; });
  return taking;
}

}  // namespace bmptrace::platform
