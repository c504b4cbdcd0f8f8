#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bmptrace::platform {

std::uint64_t MachineMemoryBytes();  // memory_posix.cpp

namespace {

// Each block starts with a header holding its size and the size it was taken
// with, so that a release can keep the count of held bytes exact. 16 bytes
// keep the payload 16-byte aligned.
constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kLargeBlock = 2u << 20;

// One released large block, kept for the next uninitialised request of about
// its size: a trace releases its input picture just before it takes the
// output picture of the same size, and the reused block spares the system
// mapping and zeroing that many pages again. ReleaseSpareBlock gives it back.
unsigned char* spareBlock = nullptr;
std::uint64_t spareCapacity = 0;

std::uint64_t heldBytes = 0;
std::uint64_t ceilingOverride = 0;
long allowedRequests = -1;

bool Admit(std::uint64_t bytes) {
  if (allowedRequests == 0) return false;
  if (allowedRequests > 0) --allowedRequests;
  if (!CouldHold(bytes)) return false;
  if (bytes + kHeaderBytes > static_cast<std::uint64_t>(SIZE_MAX)) return false;
  return true;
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
  unsigned char* raw;
  std::uint64_t capacity = bytes;
  if (!zeroed && spareBlock != nullptr && spareCapacity >= bytes && spareCapacity - bytes <= spareCapacity / 8) {
    raw = spareBlock;
    capacity = spareCapacity;
    spareBlock = nullptr;
    spareCapacity = 0;
  } else {
    const std::size_t total = static_cast<std::size_t>(bytes + kHeaderBytes);
    raw = static_cast<unsigned char*>(zeroed ? std::calloc(1, total) : std::malloc(total));
    if (raw == nullptr) return nullptr;
    AdviseLargeBlock(raw, total);
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof bytes, &capacity, sizeof capacity);
  heldBytes += bytes;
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
    if (!Admit(bytes - held) || bytes + kHeaderBytes > static_cast<std::uint64_t>(SIZE_MAX)) return nullptr;
    raw = static_cast<unsigned char*>(std::realloc(raw, static_cast<std::size_t>(bytes + kHeaderBytes)));
    if (raw == nullptr) return nullptr;
    AdviseLargeBlock(raw, bytes + kHeaderBytes);
    capacity = bytes;
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof bytes, &capacity, sizeof capacity);
  heldBytes = heldBytes - held + bytes;
  return raw + kHeaderBytes;
}

void Release(void* block) {
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeaderBytes;
  std::uint64_t bytes;
  std::uint64_t capacity;
  std::memcpy(&bytes, raw, sizeof bytes);
  std::memcpy(&capacity, raw + sizeof bytes, sizeof capacity);
  heldBytes -= bytes;
  if (capacity < kLargeBlock) {
    std::free(raw);
    return;
  }
  ReleaseSpareBlock();
  spareBlock = raw;
  spareCapacity = capacity;
}

void ReleaseSpareBlock() {
  std::free(spareBlock);
  spareBlock = nullptr;
  spareCapacity = 0;
}

std::uint64_t HeldBytes() { return heldBytes; }

bool CouldHold(std::uint64_t bytes) {
  const std::uint64_t ceiling = MemoryCeiling();
  if (ceiling < kHeaderBytes || bytes > ceiling - kHeaderBytes) return false;
  return heldBytes <= ceiling - kHeaderBytes - bytes;
}

std::uint64_t MemoryCeiling() {
  if (ceilingOverride != 0) return ceilingOverride;
  static const std::uint64_t machine = MachineMemoryBytes();
  return machine;
}

void SetMemoryCeiling(std::uint64_t bytes) { ceilingOverride = bytes; }

void FailAllocationsAfter(long requests) { allowedRequests = requests; }

}  // namespace bmptrace::platform
