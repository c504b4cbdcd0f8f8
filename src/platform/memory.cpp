#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/thresholds.h"

namespace bmptrace::platform {

std::uint64_t MachineMemoryBytes();    // memory_posix.cpp, memory_windows.cpp, memory_wasm.cpp
std::uint64_t AvailableMemoryBytes();  // likewise

namespace {

// Each block starts with a header holding its size and the size it was taken
// with, so that a release can keep the count of held bytes exact.
constexpr std::uint64_t kHeaderBytes = kBlockHeaderBytes;
[[maybe_unused]] constexpr std::uint64_t kLargeBlock = BMPTRACE_THRESHOLD(2u << 20, 16u << 10);

// What every thread's blocks hold together: the ceiling is the machine's,
// shared by all traces of the process. Each request reserves its bytes
// before it asks the system, so two threads cannot both pass the ceiling.
std::atomic<std::uint64_t> heldBytes{0};

#ifdef BMPTRACE_TEST_HOOKS
// The most they have held since the last ResetPeakHeldBytes.
std::atomic<std::uint64_t> peakBytes{0};
std::atomic<std::uint64_t> ceilingOverride{0};
std::atomic<long> allowedRequests{-1};

// Counts one request against FailAllocationsAfter; false once none is left.
bool RequestAllowed() {
  long left = allowedRequests.load();
  while (left != -1) {
    if (left == 0) return false;
    if (allowedRequests.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

std::uint64_t CeilingOverride() { return ceilingOverride.load(); }

void NotePeak(std::uint64_t held) {
  std::uint64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (held > peak && !peakBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}
#else
constexpr bool RequestAllowed() { return true; }
constexpr std::uint64_t CeilingOverride() { return 0; }
constexpr void NotePeak(std::uint64_t) {}
#endif

// Adds `bytes` to the held bytes when they stay within the ceiling.
bool Reserve(std::uint64_t bytes) {
  const std::uint64_t ceiling = MemoryCeiling();
  if (ceiling < kHeaderBytes || bytes > ceiling - kHeaderBytes) return false;
  std::uint64_t held = heldBytes.load();
  do {
    if (held > ceiling - kHeaderBytes - bytes) return false;
  } while (!heldBytes.compare_exchange_weak(held, held + bytes));
  NotePeak(held + bytes);
  return true;
}

bool Admit(std::uint64_t bytes) {
  if (!RequestAllowed()) return false;
  if (bytes + kHeaderBytes > static_cast<std::uint64_t>(SIZE_MAX) || bytes > UINT64_MAX - kHeaderBytes) return false;
  return Reserve(bytes);
}

// Blocks of pictures and planes are touched once page by page right after
// they are taken; on Linux, large ones ask for huge pages, which take a
// fraction of the page faults. A mere hint: nothing depends on it.
void AdviseLargeBlock(void* raw, std::uint64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kLargeBlock) return;
  // The advice covers every page the block touches: a large block is a
  // mapping of its own, and advice for only part of it would split the
  // mapping in two, which a later growth could then not extend in place.
  const std::uintptr_t page = 4096;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(raw) + bytes + page - 1) & ~(page - 1);
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)raw;
  (void)bytes;
#endif
}

void* Take(std::uint64_t bytes, bool zeroed) {
  if (!Admit(bytes)) return nullptr;
  const std::size_t total = static_cast<std::size_t>(bytes + kHeaderBytes);
  unsigned char* raw = static_cast<unsigned char*>(zeroed ? std::calloc(1, total) : std::malloc(total));
  if (raw == nullptr) {
    heldBytes -= bytes;
    return nullptr;
  }
  AdviseLargeBlock(raw, total);
  const std::uint64_t capacity = bytes;
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof bytes, &capacity, sizeof capacity);
  return raw + kHeaderBytes;
}

}  // namespace

void* Allocate(std::uint64_t bytes) { return Take(bytes, false); }

void* AllocateZeroed(std::uint64_t count, std::uint64_t size) {
  if (size != 0 && count > UINT64_MAX / size) return nullptr;
  return Take(count * size, true);
}

void* Reallocate(void* block, std::uint64_t bytes) {
  if (block == nullptr) return Allocate(bytes);
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeaderBytes;
  std::uint64_t held;
  std::uint64_t capacity;
  std::memcpy(&held, raw, sizeof held);
  std::memcpy(&capacity, raw + sizeof held, sizeof capacity);
  if (bytes > capacity) {
    if (bytes + kHeaderBytes > static_cast<std::uint64_t>(SIZE_MAX) || !RequestAllowed() || !Reserve(bytes - held)) {
      return nullptr;
    }
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(raw, static_cast<std::size_t>(bytes + kHeaderBytes)));
    if (grown == nullptr) {
      heldBytes -= bytes - held;
      return nullptr;
    }
    raw = grown;
    AdviseLargeBlock(raw, bytes + kHeaderBytes);
    capacity = bytes;
  } else {
    heldBytes -= held;
    NotePeak(heldBytes += bytes);
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof bytes, &capacity, sizeof capacity);
  return raw + kHeaderBytes;
}

void Release(void* block) {
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeaderBytes;
  std::uint64_t bytes;
  std::memcpy(&bytes, raw, sizeof bytes);
  heldBytes -= bytes;
  std::free(raw);
}

std::uint64_t HeldBytes() { return heldBytes.load(); }


bool CouldHold(std::uint64_t bytes) {
  const std::uint64_t ceiling = MemoryCeiling();
  if (ceiling < kHeaderBytes || bytes > ceiling - kHeaderBytes) return false;
  return heldBytes.load() <= ceiling - kHeaderBytes - bytes;
}

std::uint64_t MemoryCeiling() {
  const std::uint64_t override = CeilingOverride();
  if (override != 0) return override;
  static const std::uint64_t machine = MachineMemoryBytes();
  return machine;
}

bool SystemCouldGive(std::uint64_t bytes) {
  // Below this the question costs more than the answer is worth: a request
  // that small that fails still fails cleanly, when it is made.
  constexpr std::uint64_t kWorthAsking = 16u << 20;
  return CeilingOverride() != 0 || bytes < kWorthAsking || bytes <= AvailableMemoryBytes();
}

#ifdef BMPTRACE_TEST_HOOKS
void SetMemoryCeiling(std::uint64_t bytes) { ceilingOverride = bytes; }

void FailAllocationsAfter(long requests) { allowedRequests = requests; }

std::uint64_t PeakHeldBytes() { return peakBytes.load(); }

void ResetPeakHeldBytes() { peakBytes = heldBytes.load(); }
#endif

}  // namespace bmptrace::platform
