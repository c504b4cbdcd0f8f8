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

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace bmptrace::platform {

struct Workers {
  std::mutex lock;
  std::condition_variable wake;      // a new round, or the end
  std::condition_variable finished;  // the round's last worker is done
  // Where jobs sleep that wait for a count, by the count's address: a raise
  // wakes only the sleepers of its count's channel (and of counts that share it).
  struct alignas(64) Channel {
    std::mutex lock;
    std::condition_variable raised;
    std::atomic<std::uint32_t> sleepers{0};
  };
  static constexpr std::uintptr_t kChannels = 16;
  Channel channels[kChannels];
  Channel& ChannelOf(const Count& count) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&count);
    return channels[((at >> 6) ^ (at >> 12)) % kChannels];
  }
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

namespace {

// About 20 to 80 microseconds of asking at once, far more than a neighbour
// a few rows ahead usually takes.
constexpr int kSpins = 1 << 14;
// How long a waiter takes turns before it sleeps: a wait longer than this is
// the end of a stage or a thread the system stopped, not a neighbour's step.
constexpr std::chrono::milliseconds kYieldTime{2};

// Waits until `ready()`. A sleeper counts itself before it looks at its
// count, and a raiser looks for sleepers after it raises its count (both in
// one order of every thread's operations), so that either the sleeper sees
// the raise or the raiser sees the sleeper; the raiser then takes the lock,
// which the sleeper holds from its look until it sleeps, before it wakes it.
// Sleepers and raisers meet in the channel of the count's address. A
// sleeper also looks again every millisecond, so that a lock the system
// refused a raiser costs a millisecond at most, never a hang.
template <typename Ready>
void Await(Workers* workers, const Count& count, Ready ready) {
  for (int spins = 0; spins < kSpins; ++spins) {
    if (ready()) return;
  }
  // Then turns with the other threads for a while: on a busy machine a
  // neighbour that lost its core for a moment soon has it back, and a
  // thread that yields keeps its place where a sleeper waits to be woken.
  const auto until = std::chrono::steady_clock::now() + kYieldTime;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::yield();
  }
  if (workers != nullptr) {
    Workers::Channel& channel = workers->ChannelOf(count);
    try {
      std::unique_lock<std::mutex> held(channel.lock);
      channel.sleepers.fetch_add(1, std::memory_order_seq_cst);
      while (!ready()) channel.raised.wait_for(held, std::chrono::milliseconds(1));
      channel.sleepers.fetch_sub(1, std::memory_order_relaxed);
      return;
    } catch (...) {
      // A lock the system refuses: take turns with the other threads instead.
    }
  }
  while (!ready()) std::this_thread::yield();
}

void WakeSleepers(Workers* workers, const Count& count) {
  if (workers == nullptr) return;
  Workers::Channel& channel = workers->ChannelOf(count);
  if (channel.sleepers.load(std::memory_order_seq_cst) == 0) return;
  try {
    const std::lock_guard<std::mutex> held(channel.lock);
  } catch (...) {
    // Wakes all the same; a sleeper that misses it looks again within a millisecond.
  }
  channel.raised.notify_all();
}

}  // namespace

void AwaitCount(Workers* workers, const Count& count, std::uint32_t least) {
  Await(workers, count, [&] { return count.load(std::memory_order_seq_cst) >= least; });
}

void AwaitChange(Workers* workers, const Count& count, std::uint32_t seen) {
  Await(workers, count, [&] { return count.load(std::memory_order_seq_cst) != seen; });
}

void RaiseCount(Workers* workers, Count& count, std::uint32_t value) {
  count.store(value, std::memory_order_seq_cst);
  WakeSleepers(workers, count);
}

void BumpCount(Workers* workers, Count& count) {
  count.fetch_add(1, std::memory_order_seq_cst);
  WakeSleepers(workers, count);
}

}  // namespace bmptrace::platform
