// A picture traced on several threads gives the bytes of the trace on one:
// every picture of the golden list at 2, 3, 7 and 16 threads, and pictures
// of sizes around the edges of the threads' shares of work (one row or
// column, the column strips of the smoothing, the row bands of the edges).
// Files written to a sink while their edges are marked, too. Built under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "bitmap/row_geometry.h"
#include "bitmap/stored_size.h"
#include "export/run_trace.h"
#include "platform/byte_sinks.h"
#include "platform/memory.h"
#include "platform/workers.h"
#include "support/bmp_bytes.h"
#include "support/file_size_limit.h"
#include "support/fnv1a.h"
#include "support/golden.h"
#include "support/random_pictures.h"
#include "support/temp_folder.h"

namespace bmptrace {
namespace {

using testing::Bytes;

const std::uint32_t kThreadCounts[] = {2, 3, 7, 16};

// Settings that share the pictures of their traces among `threads` threads of
// their own set.
class ThreadedState {
 public:
  explicit ThreadedState(std::uint32_t threads) : workers_(platform::CreateWorkers()) {
    settings.threads = threads;
    settings.workers = workers_;
  }
  ~ThreadedState() { platform::DestroyWorkers(workers_); }
  ThreadedState(const ThreadedState&) = delete;
  ThreadedState& operator=(const ThreadedState&) = delete;

  TraceSettings settings;

 private:
  platform::Workers* workers_;
};

// The hash of the trace of a BMP file, read from memory or from the file at
// `path`, "-" when none is written, as the golden list has it.
std::string TraceHashInMemory(const TraceSettings& settings, const Bytes& bmp, const std::string& path = "") {
  PictureSource source;
  source.bytes = bmp.data();
  source.size = bmp.size();
  if (!path.empty()) source.path = path.c_str();
  EdgeOutput edges;
  const Failure failure = RunTrace(settings, source, edges);
  if (!failure.ok()) return "-";
  const Bytes output(static_cast<const std::uint8_t*>(edges.memory.bytes),
                     static_cast<const std::uint8_t*>(edges.memory.bytes) + edges.memory.written);
  platform::Release(edges.memory.bytes);
  return testing::HashText(output);
}

TEST(Threads, EveryGoldenPictureOnEveryCount) {
  const std::vector<testing::GoldenCase> cases = testing::GoldenCases(BMPTRACE_TEST_DATA, BMPTRACE_GOLDEN);
  ASSERT_FALSE(cases.empty());
  for (const std::uint32_t threads : kThreadCounts) {
    ThreadedState traced(threads);
    for (const testing::GoldenCase& c : cases) {
      const Bytes bmp = c.generated ? testing::MakePicture(c.recipe) : testing::ReadBytes(c.input);
      EXPECT_EQ(TraceHashInMemory(traced.settings, bmp), c.expectedHash) << c.name << " on " << threads << " threads";
      // Files are read in pieces at their places, cut ones too.
      if (!c.generated) {
        EXPECT_EQ(TraceHashInMemory(traced.settings, bmp, c.input), c.expectedHash)
            << c.name << " from its file on " << threads << " threads";
      }
    }
  }
}

// Rows longer than a piece on the stack are read at their places in
// buffers of each thread's own, whole files and files cut inside a row and
// inside a piece, against one thread. So are the rows of 16-bit pictures
// large enough to have their values' greys looked up (long rows, and rows
// that fit a piece on the stack), whose value stream goes on after the last
// whole row.
TEST(Threads, LongRowsFromTheirFileOnEveryCount) {
  std::mt19937 random(21);
  testing::TempFolder folder;
  const struct {
    int depth;
    std::int32_t width;
    std::int32_t height;
  } cases[] = {{24, 2100, 90}, {32, 2100, 90}, {8, 2100, 90}, {16, 2100, 90}, {16, 301, 240}};
  for (const auto& [depth, width, height] : cases) {
    BitmapImage picture;
    ASSERT_TRUE(picture.Resize(width, height));
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
      for (std::int32_t x = 0; x < picture.Width(); ++x) {
        const std::uint8_t level = static_cast<std::uint8_t>((x / 37 + y / 11) % 2 == 0 ? 40 : 200);
        picture.Row(y)[x] = Rgb(level, static_cast<std::uint8_t>(level ^ (random() & 0x1F)), level);
      }
    }
    picture.ChangeBitDepth(depth);
    const std::string whole = folder.File("whole.bmp");
    ASSERT_TRUE(picture.SaveToFile(whole.c_str()).ok());
    const Bytes bytes = testing::ReadBytes(whole);
    // Also cut at the start of a row and one byte into it, where the value
    // stream of 16 bits goes on from the last value of the row before: row
    // 100, or two thirds down a picture of fewer rows (every cut lies inside
    // the file).
    const std::size_t rowCut =
        testing::Read32(bytes, 10) + static_cast<std::size_t>(std::min(100, height * 2 / 3)) * RowSize(width, depth);
    for (const std::size_t cut : {bytes.size(), bytes.size() / 2 + 7, bytes.size() / 2 + 8, std::size_t{2000}, rowCut,
                                  rowCut + 1}) {
      ASSERT_LE(cut, bytes.size());
      const Bytes file(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::string path = folder.Write("cut.bmp", file);
      TraceSettings alone;
      const std::string expected = TraceHashInMemory(alone, file, path);
      ASSERT_NE(expected, "-");
      for (const std::uint32_t threads : kThreadCounts) {
        ThreadedState traced(threads);
        EXPECT_EQ(TraceHashInMemory(traced.settings, file, path), expected)
            << depth << " bits, " << cut << " bytes, " << threads << " threads";
      }
    }
  }
}

// The trace of a BMP file into `sink`: on several threads the file is
// written while the edges are marked.
Failure TraceIntoSink(const TraceSettings& settings, const Bytes& bmp, const platform::ByteSink& sink) {
  PictureSource source;
  source.bytes = bmp.data();
  source.size = bmp.size();
  EdgeOutput edges;
  edges.sink = &sink;
  return RunTrace(settings, source, edges);
}

// The file written into a block of `capacity` bytes, the whole block; with
// the failure, if any.
Bytes TraceIntoBlock(const TraceSettings& settings, const Bytes& bmp, std::size_t capacity, Failure& failure) {
  Bytes block(capacity, 0xA5);
  platform::MemorySinkState state;
  state.bytes = block.data();
  state.capacity = capacity;
  failure = TraceIntoSink(settings, bmp, platform::MemorySink(state));
  return block;
}

// A file written to a sink on several threads is the file of one thread, at
// every depth: pictures of many blocks of rows (the sweep runs ahead of the
// writer by a few), heights that no band divides, bands of several blocks
// (rows of few bytes), and pictures too small for two bands. A sink that
// takes only part of the file fails as on one thread.
TEST(Threads, FilesWrittenWhileTheEdgesAreMarked) {
  const struct {
    int depth;
    std::int32_t width;
    std::int32_t height;
  } cases[] = {{24, 2100, 701}, {32, 2100, 701}, {16, 2100, 701}, {8, 2100, 701}, {4, 2100, 701},
               {1, 2100, 701},  {24, 300, 257},  {1, 300, 257},   {24, 5, 5},     {8, 7, 40},
               {24, 64, 33},    {24, 9, 1000}};
  for (const auto& [depth, width, height] : cases) {
    const Bytes bmp = testing::MakePicture({depth, false, width, height, 11});
    const std::size_t size = static_cast<std::size_t>(StoredFileBytes(width, height, depth));
    TraceSettings alone;
    Failure failure;
    const Bytes expected = TraceIntoBlock(alone, bmp, size, failure);
    ASSERT_TRUE(failure.ok());
    Failure cutAlone;
    TraceIntoBlock(alone, bmp, size / 2, cutAlone);
    ASSERT_FALSE(cutAlone.ok());
    for (const std::uint32_t threads : kThreadCounts) {
      ThreadedState traced(threads);
      const std::string what = std::to_string(depth) + " bits, " + std::to_string(width) + " x " +
                               std::to_string(height) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(TraceIntoBlock(traced.settings, bmp, size, failure), expected) << what;
      EXPECT_TRUE(failure.ok()) << what;
      TraceIntoBlock(traced.settings, bmp, size / 2, failure);
      EXPECT_EQ(failure.problem, cutAlone.problem) << what;
      EXPECT_EQ(failure.systemError, cutAlone.systemError) << what;
    }
  }
}

#ifndef _WIN32
// A file whose write fails part of the way, on several threads, fails as on
// one and leaves nothing behind; the threads are free for the next trace.
TEST(Threads, AFileThatCannotBeWrittenWhileTheEdgesAreMarkedLeavesNothing) {
  testing::TempFolder folder;
  const Bytes bmp = testing::MakePicture({24, false, 2100, 701, 5});
  for (const std::uint32_t threads : kThreadCounts) {
    ThreadedState traced(threads);
    platform::FileSinkState state;
    const std::string path = folder.File("cut.bmp");
    state.path = path.c_str();
    Failure failure;
    {
      testing::FileSizeLimit limited(bmp.size() / 2);
      failure = TraceIntoSink(traced.settings, bmp, platform::FileSink(state));
    }
    EXPECT_EQ(failure.problem, Problem::kCannotWrite) << threads;
    EXPECT_EQ(failure.systemError, EFBIG) << threads;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{}) << threads;
    EXPECT_TRUE(TraceIntoSink(traced.settings, bmp, platform::FileSink(state)).ok()) << threads;
    std::remove(path.c_str());
  }
}
#endif

struct Size {
  std::int32_t width;
  std::int32_t height;
};

// One row or column; the smallest smoothed and edge-marked pictures; the
// smoothing's strips of 32 columns (from column 2) just full and one column
// over, twice and more; rows padded apart (512 cells and more); the edge
// bands of 64 rows and more, just filled and one row over for every count
// of threads, tall pictures whose strips run far behind each other, and
// rows of 128 cells and more in bands (the avx2 form's bits of classes).
const Size kSizes[] = {{1, 1},    {1, 300},  {300, 1},  {2, 40},   {40, 2},   {3, 3},    {5, 5},    {4, 70},
                       {36, 50},  {37, 50},  {68, 35},  {69, 35},  {70, 34},  {101, 19}, {130, 18}, {131, 66},
                       {530, 40}, {512, 37}, {7, 130},  {9, 131},  {33, 258}, {34, 259}, {67, 600}, {45, 1026},
                       {46, 1027}, {128, 131}, {193, 200}};

// A picture of flat patches of random greys and colours, with noise in some:
// edges of every direction, uniform and mixed smoothing windows.
std::vector<std::uint8_t> PatchPicture(const Size& size, std::mt19937& random) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * size.height * 3);
  const int patch = 3 + static_cast<int>(random() % 9);
  std::vector<std::uint8_t> colours(3 * 64);
  for (std::uint8_t& c : colours) c = static_cast<std::uint8_t>(random());
  for (std::int32_t y = 0; y < size.height; ++y) {
    for (std::int32_t x = 0; x < size.width; ++x) {
      const std::size_t colour = static_cast<std::size_t>((x / patch + 7 * (y / patch)) % 64);
      const bool noisy = colour % 4 == 0;
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t value = colours[3 * colour + c];
        pixels[(static_cast<std::size_t>(y) * size.width + x) * 3 + c] =
            noisy ? static_cast<std::uint8_t>(value ^ (random() & 0x3F)) : value;
      }
    }
  }
  return pixels;
}

std::vector<std::uint8_t> Edges(const TraceSettings& settings, const std::vector<std::uint8_t>& pixels, const Size& size) {
  PixelArray array;
  array.pixels = pixels.data();
  array.width = size.width;
  array.height = size.height;
  array.stride = static_cast<std::size_t>(size.width) * 3;
  array.format = PixelFormat::kBgr24;
  std::vector<std::uint8_t> edges(static_cast<std::size_t>(size.width) * size.height);
  EXPECT_TRUE(TracePixels(settings, array, edges.data(), static_cast<std::size_t>(size.width)).ok());
  return edges;
}

TEST(Threads, AwkwardSizesOnEveryCount) {
  std::mt19937 random(14);
  for (const Size& size : kSizes) {
    const std::vector<std::uint8_t> pixels = PatchPicture(size, random);
    TraceSettings alone;
    const std::vector<std::uint8_t> expected = Edges(alone, pixels, size);
    for (const std::uint32_t threads : kThreadCounts) {
      ThreadedState traced(threads);
      EXPECT_EQ(Edges(traced.settings, pixels, size), expected) << size.width << " x " << size.height << " on "
                                                             << threads << " threads";
    }
  }
}

// Settings with a thread count but no set of workers trace on the calling
// thread, and one set serves trace after trace.
TEST(Threads, RunWithoutWorkersAndAgainAndAgain) {
  std::mt19937 random(7);
  const Size size{90, 80};
  const std::vector<std::uint8_t> pixels = PatchPicture(size, random);
  TraceSettings alone;
  const std::vector<std::uint8_t> expected = Edges(alone, pixels, size);
  TraceSettings noWorkers;
  noWorkers.threads = 8;
  EXPECT_EQ(Edges(noWorkers, pixels, size), expected);
  ThreadedState traced(4);
  for (int again = 0; again < 5; ++again) EXPECT_EQ(Edges(traced.settings, pixels, size), expected);
}


// A job that waits for a count longer than it asks at once sleeps, and the
// thread that raises the count wakes it; what that thread wrote before the
// raise is then visible. Without a set the waiter asks on, between turns.
TEST(Threads, LongWaitsForACountSleepUntilItIsRaised) {
  platform::Workers* workers = platform::CreateWorkers();
  ASSERT_NE(workers, nullptr);
  for (platform::Workers* set : {workers, static_cast<platform::Workers*>(nullptr)}) {
    platform::Count rows{0};
    platform::Count changes{5};
    int written = 0;
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      written = 42;
      platform::RaiseCount(set, rows, 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      platform::BumpCount(set, changes);
    });
    platform::AwaitCount(set, rows, 3);
    EXPECT_EQ(written, 42);
    platform::AwaitChange(set, changes, 5);
    EXPECT_EQ(changes.load(), 6u);
    raiser.join();
  }
  platform::DestroyWorkers(workers);
}

}  // namespace
}  // namespace bmptrace
