// The allocator behind every picture, palette, row buffer and plane.
//
// Requests are checked at the point of asking: a request that, together with
// what the library already holds, exceeds the machine's memory (physical memory
// plus swap) fails at once instead of succeeding on paper and getting the
// process killed later when the pages are touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmptrace::platform {

// A block of `bytes` bytes, uninitialised, or null when the request cannot be met.
void* Allocate(std::uint64_t bytes);

// A block of `count` × `size` bytes set to zero, or null when the product
// overflows or the request cannot be met.
void* AllocateZeroed(std::uint64_t count, std::uint64_t size);

// Makes a block of Allocate `bytes` long, keeping its first bytes, or returns
// null, leaving the block as it was, when the request cannot be met. Large
// blocks grow without their bytes being copied where the system allows it.
void* Reallocate(void* block, std::uint64_t bytes);
// Releases a block of Allocate or AllocateZeroed; null is ignored.
void Release(void* block);

// Bytes currently held through Allocate and AllocateZeroed, by all threads.
std::uint64_t HeldBytes();

// What the allocator keeps in front of each block: the block's sizes, and the
// payload stays 16-byte aligned.
constexpr std::uint64_t kBlockHeaderBytes = 16;

// Whether `bytes` more, on top of what is held now, stay within the ceiling: a
// caller can refuse work that could never get its memory before it asks for any.
// The bytes count as one block, with its header.
bool CouldHold(std::uint64_t bytes);

// The most the library may hold at once; by default the machine's memory.
std::uint64_t MemoryCeiling();

// Whether the system could give `bytes` more now: they fit in the memory
// still available (free and reclaimable memory and free swap) and within the
// process's own limits (its address-space and data limits, its control
// group's memory limit). Read afresh at each call, so meant for one question
// before a large piece of work, not for every request; true without asking
// for less than 16 MiB. In a test build, always true under a ceiling set by
// SetMemoryCeiling, which stands for the machine.
bool SystemCouldGive(std::uint64_t bytes);

#ifdef BMPTRACE_TEST_HOOKS
// Test controls, for the whole process, in the tests' build of the library
// alone (bmptrace_core_testing): the shipped library has none.
// SetMemoryCeiling(0) restores the machine's value. FailAllocationsAfter(n)
// lets n more requests succeed and fails the rest until it is called with -1.
void SetMemoryCeiling(std::uint64_t bytes);
void FailAllocationsAfter(long requests);
// The most held at once since ResetPeakHeldBytes, which starts the count
// again from what is held then.
std::uint64_t PeakHeldBytes();
void ResetPeakHeldBytes();
#endif

}  // namespace bmptrace::platform
