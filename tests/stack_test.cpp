// A call into the library takes at most 16 KiB of its caller's stack: every
// entry traces every depth on a thread whose 32 KiB stack sits above a guard
// page, painted beforehand so that the deepest byte written can be found;
// and so does the fast smoothing of planes a caller made itself, with memory
// for its working copy and without.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bmptrace.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/planes.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

#ifndef _WIN32

// The sanitizers' frames are larger, and their figures no measure of the
// library: they get room, and only the guard page to check.
#ifdef BMPTRACE_ADDRESS_SANITIZER
constexpr std::size_t kStackBytes = 512u << 10;
#else
constexpr std::size_t kBudget = 16u << 10;
constexpr std::size_t kStackBytes = 32u << 10;
#endif
constexpr std::uint8_t kPaint = 0xA5;

struct Work {
  void (*run)(void*);
  void* context;
  std::uintptr_t entry = 0;  // an address in the thread function's frame
};

void* RunWork(void* argument) {
  Work& work = *static_cast<Work*>(argument);
  volatile std::uint8_t marker = 0;
  work.entry = reinterpret_cast<std::uintptr_t>(&marker);
  work.run(work.context);
  return nullptr;
}

// Runs `run` on a thread of its own small stack and returns the bytes of
// stack it took below its thread function. A call that takes more than the
// whole stack meets the guard page and ends the test program.
std::size_t StackTakenBy(void (*run)(void*), void* context) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapping = mmap(nullptr, kStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(mapping, MAP_FAILED);
  if (mapping == MAP_FAILED) return SIZE_MAX;
  std::uint8_t* guard = static_cast<std::uint8_t*>(mapping);
  std::uint8_t* stack = guard + page;
  mprotect(guard, page, PROT_NONE);
  std::memset(stack, kPaint, kStackBytes);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kStackBytes);
  Work work{run, context};
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, RunWork, &work) == 0;
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(started);
  if (started) pthread_join(thread, nullptr);
  std::size_t untouched = 0;
  while (untouched < kStackBytes && stack[untouched] == kPaint) ++untouched;
  const std::uintptr_t deepest = reinterpret_cast<std::uintptr_t>(stack + untouched);
  munmap(mapping, kStackBytes + page);
  return started && work.entry > deepest ? work.entry - deepest : 0;
}

// One entry of the library, called as a host would.
enum class Entry { kTraceFile, kTraceMemory, kTracePixels, kBMPTrace };

struct Call {
  Entry entry;
  std::string input;
  std::string output;
  testing::Bytes bytes;
  bool traced = false;
};

void CallEntry(void* context) {
  Call& call = *static_cast<Call*>(context);
  bmptrace_tracer* tracer = call.entry == Entry::kBMPTrace ? nullptr : bmptrace_create();
  switch (call.entry) {
    case Entry::kTraceFile:
      call.traced = bmptrace_trace_file(tracer, testing::ApiPath(call.input).c_str(),
                                        testing::ApiPath(call.output).c_str()) == BMPTRACE_OK;
      break;
    case Entry::kTraceMemory: {
      void* output = nullptr;
      std::size_t size = 0;
      call.traced = bmptrace_trace_memory(tracer, call.bytes.data(), call.bytes.size(), &output, &size) == BMPTRACE_OK;
      bmptrace_free(output);
      break;
    }
    case Entry::kTracePixels: {
      // The pixels of the file, whatever they mean, as 32-bit pixels.
      const int width = 61;
      const int height = static_cast<int>(call.bytes.size() / (4 * width));
      std::vector<std::uint8_t> edges(static_cast<std::size_t>(width) * height);
      call.traced = bmptrace_trace_pixels(tracer, call.bytes.data(), width, height, 4 * width, BMPTRACE_BGRA32,
                                          edges.data(), width) == BMPTRACE_OK;
      break;
    }
    case Entry::kBMPTrace:
      BMPTrace(testing::Wide(call.input).c_str(), testing::Wide(call.output).c_str());
      call.traced = testing::FileExists(call.output);
      break;
  }
  bmptrace_destroy(tracer);
}

TEST(Stack, EveryCallTakesAtMost16KiB) {
#ifdef BMPTRACE_UNDER_EMULATOR
  GTEST_SKIP() << "qemu-user runs the guest's threads on stacks of its own: the measure means nothing there";
#endif
  testing::TempFolder folder;
  const std::string photos = std::string(BMPTRACE_TEST_DATA) + "/photos/astronaut301x217-";
  for (const char* name : {"pil-1", "im-4", "im-8-v5", "own-16-555", "own-16-565", "im-16-565-v5", "im-24", "im-32"}) {
    for (Entry entry : {Entry::kTraceFile, Entry::kTraceMemory, Entry::kTracePixels, Entry::kBMPTrace}) {
      SCOPED_TRACE(std::string(name) + ", entry " + std::to_string(static_cast<int>(entry)));
      Call call{entry, photos + name + ".bmp", folder.File("out.bmp"), {}};
      call.bytes = testing::ReadBytes(call.input);
      std::remove(call.output.c_str());
      const std::size_t taken = StackTakenBy(CallEntry, &call);
      std::printf("%s %d: %zu bytes of stack\n", name, static_cast<int>(entry), taken);
      EXPECT_TRUE(call.traced);
#ifndef BMPTRACE_ADDRESS_SANITIZER
      EXPECT_LE(taken, kBudget);
#endif
      EXPECT_GT(taken, 0u);
    }
  }
  EXPECT_EQ(platform::HeldBytes(), 0u);
}

void SmoothFast(void* context) { SmoothIntensity(*static_cast<TraceState*>(context), StageForm::kFast); }

// Planes made by the caller have no working copy for the fast smoothing: it
// takes one for the call, and when none can be had it must still neither
// overrun the stack nor change a byte.
TEST(Stack, SmoothingPlanesOfTheCallersOwnTakesAtMost16KiB) {
#ifdef BMPTRACE_UNDER_EMULATOR
  GTEST_SKIP() << "qemu-user runs the guest's threads on stacks of its own: the measure means nothing there";
#endif
  std::mt19937 random(11);
  for (const bool memoryThere : {true, false}) {
    SCOPED_TRACE(memoryThere ? "memory for the working copy" : "no memory for it");
    testing::PlanesFixture planes(300, 40);
    for (std::uint32_t x = 0; x < planes.state.width; ++x) {
      for (std::uint32_t y = 0; y < planes.state.height; ++y) {
        planes.state.intensity.At(x, y) = static_cast<std::uint8_t>(random());
      }
    }
    testing::PlanesFixture expected(planes.state.width, planes.state.height);
    for (std::uint32_t y = 0; y < planes.state.height; ++y) {
      std::memcpy(expected.state.intensity.Row(y), planes.state.intensity.Row(y), planes.state.width);
    }
    SmoothIntensity(expected.state, StageForm::kReference);
    if (!memoryThere) platform::FailAllocationsAfter(0);
    const std::size_t taken = StackTakenBy(SmoothFast, &planes.state);
    platform::FailAllocationsAfter(-1);
    std::printf("smoothing, %s: %zu bytes of stack\n", memoryThere ? "memory there" : "no memory", taken);
#ifndef BMPTRACE_ADDRESS_SANITIZER
    EXPECT_LE(taken, kBudget);
#endif
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(planes.Intensity(), expected.Intensity());
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace bmptrace
