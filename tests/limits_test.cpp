// The tracer's limits, and the memory the system can actually give: a header
// that asks for too much is refused, with its own reason, before any pixel
// memory is taken.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bmptrace.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/random_pictures.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"
#include "support/sanitizers.h"
#include "platform/workers.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::Bytes;

// The 54 header bytes of a picture of this size and depth, and nothing more.
Bytes Header(std::int32_t width, std::int32_t height, std::uint16_t depth) {
  testing::BmpFields fields;
  fields.biWidth = width;
  fields.biHeight = height;
  fields.biBitCount = depth;
  return testing::HeaderBytes(fields);
}

// A whole 24-bit picture of width × height grey pixels.
Bytes Picture(int width, int height) {
  std::vector<std::vector<ColorQuad>> rows(height, std::vector<ColorQuad>(width, Rgb(90, 90, 90)));
  return testing::Rgb24File(rows);
}

class Limits : public ::testing::Test {
 protected:
  void SetUp() override { tracer_ = bmptrace_create(); }
  void TearDown() override {
    platform::FailAllocationsAfter(-1);
    platform::SetMemoryCeiling(0);
    bmptrace_destroy(tracer_);
  }
  // Traces `bytes` into memory with no memory request allowed beyond the
  // first `requests`; returns the status.
  int TraceWithRequests(const Bytes& bytes, long requests) {
    void* output = nullptr;
    std::size_t size = 0;
    platform::FailAllocationsAfter(requests);
    const int status = bmptrace_trace_memory(tracer_, bytes.data(), bytes.size(), &output, &size);
    platform::FailAllocationsAfter(-1);
    bmptrace_free(output);
    return status;
  }
  bmptrace_tracer* tracer_ = nullptr;
};

TEST_F(Limits, EachLimitHasItsReasonAndIsCheckedBeforeAnyMemoryIsTaken) {
  // 16000 × 16000 at 8 bits: 54 bytes asking for a 256 MB output.
  const Bytes huge = Header(16000, 16000, 8);
  ASSERT_EQ(bmptrace_set_limits(tracer_, 100000000, 0), BMPTRACE_OK);
  EXPECT_EQ(TraceWithRequests(huge, 0), BMPTRACE_E_TOO_MANY_PIXELS);
  EXPECT_STREQ(bmptrace_message(tracer_), "too many pixels");
  ASSERT_EQ(bmptrace_set_limits(tracer_, 0, 1u << 27), BMPTRACE_OK);  // the trace needs over 256 MB
  EXPECT_EQ(TraceWithRequests(huge, 0), BMPTRACE_E_MEMORY_LIMIT);
  EXPECT_STREQ(bmptrace_message(tracer_), "over the memory limit");
  // A limit is a bound, not a step: exactly at it the picture passes.
  const Bytes small = Picture(20, 10);
  ASSERT_EQ(bmptrace_set_limits(tracer_, 199, 0), BMPTRACE_OK);
  EXPECT_EQ(TraceWithRequests(small, -1), BMPTRACE_E_TOO_MANY_PIXELS);
  ASSERT_EQ(bmptrace_set_limits(tracer_, 200, 0), BMPTRACE_OK);
  EXPECT_EQ(TraceWithRequests(small, -1), BMPTRACE_OK);
  EXPECT_EQ(platform::HeldBytes(), 0u);
  EXPECT_EQ(bmptrace_set_limits(nullptr, 1, 1), BMPTRACE_E_NULL_ARGUMENT);
}

TEST_F(Limits, ANewTracerHasTheDefaultsAndNoLimitLeavesTheMachinesMemory) {
  // 40000 × 40000 at 1 bit: past the default pixel limit, and its trace
  // (some 1.6 GB) past a quarter of the default memory limit once the pixel
  // limit is lifted.
  const Bytes large = Header(40000, 40000, 1);
  EXPECT_EQ(TraceWithRequests(large, 0), BMPTRACE_E_TOO_MANY_PIXELS);
  std::size_t size = 0;
  EXPECT_EQ(bmptrace_output_size(large.data(), large.size(), &size), BMPTRACE_E_TOO_MANY_PIXELS);
  ASSERT_EQ(bmptrace_set_limits(tracer_, 0, BMPTRACE_DEFAULT_MAX_MEMORY / 4), BMPTRACE_OK);
  EXPECT_EQ(TraceWithRequests(large, 0), BMPTRACE_E_MEMORY_LIMIT);
  // Without limits the memory of the machine decides: here a ceiling of 1 MiB.
  ASSERT_EQ(bmptrace_set_limits(tracer_, 0, 0), BMPTRACE_OK);
  platform::SetMemoryCeiling(1u << 20);
  EXPECT_EQ(TraceWithRequests(large, 0), BMPTRACE_E_OUT_OF_MEMORY);
}

// A trace into memory also holds its output; a trace into a file does not.
TEST_F(Limits, TheMemoryLimitCountsTheOutputOfATraceIntoMemory) {
  const Bytes picture = Picture(300, 200);  // its trace is a file of the same size
  // The smallest limit that a trace into a file passes.
  const TracePlan plan = PlanTrace(300, 200, 24, PlanSource::kBmpFile, PlanOutput::kBmpFile, 1);
  TraceSettings settings;
  std::uint64_t low = 1;
  std::uint64_t high = 1u << 24;
  while (low < high) {
    settings.maxMemory = low + (high - low) / 2;
    if (AdmitPlan(settings, plan) == Problem::kNone) {
      high = settings.maxMemory;
    } else {
      low = settings.maxMemory + 1;
    }
  }
  ASSERT_EQ(bmptrace_set_limits(tracer_, 0, low), BMPTRACE_OK);
  EXPECT_EQ(TraceWithRequests(picture, -1), BMPTRACE_E_MEMORY_LIMIT);
  ASSERT_EQ(bmptrace_set_limits(tracer_, 0, low + picture.size()), BMPTRACE_OK);
  EXPECT_EQ(TraceWithRequests(picture, -1), BMPTRACE_OK);
}

// The plan is what a trace really holds: the most the library holds during a
// trace, per-thread buffers and a taken output block included, is never
// above the plan's peak and not far below it, at every depth, on one and on
// several threads, for every entry point. So a limit bounds what a trace holds.
TEST_F(Limits, ThePlanBoundsWhatEachEntryPointHolds) {
  testing::TempFolder folder;
  const std::string output = folder.File("out.bmp");
  struct Picture {
    int depth, width, height;
  };
  const Picture pictures[] = {{24, 700, 500}, {1, 1300, 300}, {8, 333, 777}, {16, 900, 600}, {32, 64, 2000}};
  for (const std::uint32_t threads : {1u, 3u, 16u}) {
    ASSERT_EQ(bmptrace_set_threads(tracer_, threads), BMPTRACE_OK);
    for (const Picture& p : pictures) {
      const Bytes bmp = testing::MakePicture({p.depth, false, p.width, p.height, 3});
      const std::string input = folder.Write("in.bmp", bmp);
      std::vector<std::uint8_t> pixels(static_cast<std::size_t>(p.width) * p.height * 3, 77);
      std::vector<std::uint8_t> edges(static_cast<std::size_t>(p.width) * p.height);
      std::vector<std::uint8_t> into(bmp.size() + 4096);
      struct Entry {
        const char* name;
        PlanSource source;
        PlanOutput output;
        int depth;
        std::function<int()> trace;
      };
      void* taken = nullptr;
      std::size_t size = 0;
      const Entry entries[] = {
          {"file", PlanSource::kBmpFile, PlanOutput::kBmpStream, p.depth,
           [&] { return bmptrace_trace_file(tracer_, testing::ApiPath(input).c_str(), testing::ApiPath(output).c_str()); }},
          {"memory", PlanSource::kBmpInMemory, PlanOutput::kTakenBlock, p.depth,
           [&] { return bmptrace_trace_memory(tracer_, bmp.data(), bmp.size(), &taken, &size); }},
          {"memory into", PlanSource::kBmpInMemory, PlanOutput::kBmpFile, p.depth,
           [&] { return bmptrace_trace_memory_into(tracer_, bmp.data(), bmp.size(), into.data(), into.size(), &size); }},
          {"pixels", PlanSource::kPixels, PlanOutput::kGreyPlane, 24, [&] {
             return bmptrace_trace_pixels(tracer_, pixels.data(), p.width, p.height, 3 * static_cast<std::size_t>(p.width),
                                          BMPTRACE_BGR24, edges.data(), static_cast<std::size_t>(p.width));
           }}};
      for (const Entry& e : entries) {
        const TracePlan plan = PlanTrace(p.width, p.height, e.depth, e.source, e.output, threads);
        const std::uint64_t before = platform::HeldBytes();
        platform::ResetPeakHeldBytes();
        ASSERT_EQ(e.trace(), BMPTRACE_OK) << e.name;
        const std::uint64_t held = platform::PeakHeldBytes() - before;
        bmptrace_free(taken);
        taken = nullptr;
        const std::string what = std::string(e.name) + ", " + std::to_string(p.depth) + " bits, " +
                                 std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
                                 std::to_string(threads) + " threads";
        EXPECT_LE(held, plan.peakBytes) << what;
        EXPECT_GE(held, plan.peakBytes / 5 * 4) << what;
      }
    }
  }
}

// A few bytes that declare a picture whose stored rows are mostly padding
// cost what those rows make: the pixel limit counts the pixels of the stored
// rows, so the defaults refuse a 62-byte file of 1 × 268435456 pixels at 1
// bit, whose edge drawing would take a GiB, as they refuse a 32-bit picture
// of as many stored bytes.
TEST_F(Limits, ThePixelLimitCountsThePixelsOfTheStoredRows) {
  struct Case {
    std::int32_t width, height;
    std::uint16_t depth;
    int status;
  };
  const Case cases[] = {
      {1, 268435456, 1, BMPTRACE_E_TOO_MANY_PIXELS},    // rows of 4 bytes: 32 pixels each
      {1, 8388608, 1, BMPTRACE_OK},                     // as many stored pixels as the limit
      {1, 8388609, 1, BMPTRACE_E_TOO_MANY_PIXELS},
      {16384, 16384, 32, BMPTRACE_OK},                  // the limit's own picture
      {16385, 16384, 32, BMPTRACE_E_TOO_MANY_PIXELS},
  };
  for (const Case& c : cases) {
    const Bytes header = Header(c.width, c.height, c.depth);
    std::size_t size = 0;
    EXPECT_EQ(bmptrace_output_size(header.data(), header.size(), &size), c.status)
        << c.width << " x " << c.height << " at " << c.depth;
  }
}

#if !defined(_WIN32) && !defined(BMPTRACE_ADDRESS_SANITIZER)
// A process whose address space is limited can be given no more than that
// limit allows, however much memory the machine has: the header is refused at
// once. In a child process, whose limit ends with it.
TEST(AvailableMemory, TheProcessesOwnLimitDecides) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs the test alone
#ifdef BMPTRACE_UNDER_EMULATOR
  GTEST_SKIP() << "the emulator does not pass the process's limits on";
#endif
  EXPECT_EXIT(
      {
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
          std::fclose(statm);
        }
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        const TraceSettings none;
        auto plan = [](std::int32_t side) {
          return PlanTrace(side, side, 8, PlanSource::kBmpFile, PlanOutput::kBmpFile, 1);
        };
        // 32000 × 32000 needs some 1 GB; 1000 × 1000 some 1 MB.
        const bool refused = AdmitPlan(none, plan(32000)) == Problem::kOutOfMemory;
        const bool admitted = AdmitPlan(none, plan(1000)) == Problem::kNone;
        std::_Exit(refused && admitted && !platform::SystemCouldGive(512u << 20) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace bmptrace
