// The tool's pieces that have rules of their own: the progress line's layout
// and the file name a batch writes under.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "batch.h"
#include "cleanup.h"
#include "export/front_end.h"
#include "messages.h"
#include "progress.h"
#include "support/bmp_bytes.h"
#include "support/temp_folder.h"

namespace bmptrace::tool {
namespace {

using std::chrono::seconds;

TEST(ProgressLine, FormatsTheElapsedTime) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {36061, "10:01:01"}};
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(FormatElapsed(seconds(elapsed)), text) << elapsed;
}

TEST(ProgressLine, FitsTheTerminal) {
  struct Case {
    const char* name;
    std::size_t columns;
    std::string line;
  };
  const Case cases[] = {
      {"cat.bmp", 40, "[3/12] 0:07 cat.bmp"},
      {"photos/holiday/cat.bmp", 24, "[3/12] 0:07 ...y/cat.bmp"},  // the end of a long name stays
      {"photos/cat.bmp", 14, "[3/12] 0:07 mp"},                   // no room for the dots
      {"cat.bmp", 8, "[3/12] 0"},                                  // a very narrow terminal
      {"tab\there\n.bmp", 40, "[3/12] 0:07 tab?here?.bmp"},      // nothing that moves the cursor
      // Cut between characters, never inside one: "é" and "猫" are 2 and 3 bytes.
      {"caf\xC3\xA9/\xE7\x8C\xAB\xE7\x8C\xAB.bmp", 23, "[3/12] 0:07 ...\xE7\x8C\xAB\xE7\x8C\xAB.bmp"},
      {"caf\xC3\xA9/\xE7\x8C\xAB.bmp", 23, "[3/12] 0:07 caf\xC3\xA9/\xE7\x8C\xAB.bmp"},
      // "猫" and the emoji "🐈" take two columns each, the combining acute accent none.
      {"caf\xC3\xA9/\xE7\x8C\xAB.bmp", 22, "[3/12] 0:07 .../\xE7\x8C\xAB.bmp"},
      {"\xF0\x9F\x90\x88\xF0\x9F\x90\x88\xF0\x9F\x90\x88.bmp", 21, "[3/12] 0:07 ...\xF0\x9F\x90\x88.bmp"},
      {"cafe\xCC\x81.bmp", 21, "[3/12] 0:07 cafe\xCC\x81.bmp"},
      {"bad\xFF\xC3.bmp", 40, "[3/12] 0:07 bad??.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgressLine(3, 12, seconds(7), c.name, c.columns), c.line) << c.name << " in " << c.columns;
  }
}

TEST(Batch, WritesUnderTheInputsFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"cat.bmp", "cat.bmp"}, {"a/b/cat.bmp", "cat.bmp"}, {"/cat.bmp", "cat.bmp"},
      {"a/cat.bmp/", "cat.bmp"}, {"/", ""}, {"a/..", ".."}};
  for (const auto& [path, name] : cases) EXPECT_EQ(FileName(path), name) << path;
}

#ifdef __linux__
// "One per processor" (-j 0, -T 0) counts the processors this process may run
// on: here one, by the affinity of this thread.
TEST(Batch, OnePerProcessorMeansThoseThisProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(WorkerCount(0, 100), 1u);
  EXPECT_EQ(ThreadsPerPicture(0), 1u);
  EXPECT_EQ(WorkerCount(3, 100), 3u);
  EXPECT_EQ(ThreadsPerPicture(5), 5u);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}
#endif

TEST(Messages, ControlCharactersAreEscaped) {
  EXPECT_EQ(ShownName("plain/caf\xC3\xA9.bmp"), "plain/caf\xC3\xA9.bmp");
  EXPECT_EQ(ShownName("a\nb\tc\rd\x1b[0m\x7f"), "a\\nb\\tc\\rd\\x1b[0m\\x7f");
  EXPECT_EQ(ProblemLine("-", "not a BMP file"), "bmptrace: standard input: not a BMP file\n");
  EXPECT_EQ(ProblemLine("-", "cannot write", true), "bmptrace: standard output: cannot write\n");
}

#ifndef _WIN32
// A signal in the middle of a write: the tool's handler removes the temporary
// file and the process ends with the signal; the existing output is intact.
// The signal comes from the tracer's watch after the first block is written,
// which makes the moment exact.
struct Interrupter {
  const platform::OutputWatch* cleanup;
  int signalNumber;
};

TEST(Signals, AnInterruptedWriteLeavesTheOldFileAndNoTemporary) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    testing::TempFolder folder;
    std::vector<std::vector<ColorQuad>> rows(600, std::vector<ColorQuad>(700, Rgb(10, 200, 30)));
    const std::string input = folder.Write("in.bmp", testing::Rgb24File(rows));
    const std::string output = folder.Write("out.bmp", testing::Bytes{'o', 'l', 'd'});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveTemporariesOnSignals(1);
      static Interrupter interrupter{TemporaryFileWatch(0), signalNumber};
      static platform::OutputWatch watch = *interrupter.cleanup;
      watch.wrote = [](void*, std::uint64_t) { raise(interrupter.signalNumber); };
      bmptrace_tracer* tracer = bmptrace_create();
      bmptrace_set_overwrite(tracer, OverwriteRule(true));
      WatchOutputs(tracer, &watch);
      (void)TraceOne(tracer, input, output, BMPTRACE_DEFAULT_MAX_PIXELS);
      _exit(0);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << signalNumber;
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signalNumber);
    EXPECT_EQ(testing::ReadBytes(output), (testing::Bytes{'o', 'l', 'd'})) << signalNumber;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.bmp", "out.bmp"})) << signalNumber;
  }
}

// While the library writes a temporary file, it holds the file's lock: a
// cleaner, which takes the lock first, never removes a file being written.
TEST(StaleTemporaries, AFileBeingWrittenIsLocked) {
  testing::TempFolder folder;
  std::vector<std::vector<ColorQuad>> rows(60, std::vector<ColorQuad>(70, Rgb(10, 200, 30)));
  const std::string input = folder.Write("in.bmp", testing::Rgb24File(rows));
  struct Seen {
    std::string temporary;
    int lockedWrites = 0;
    int writes = 0;
  };
  static Seen seen;
  seen = Seen{};
  platform::OutputWatch watch;
  watch.naming = [](void*, const char* path) { seen.temporary = path; };
  watch.wrote = [](void*, std::uint64_t) {
    ++seen.writes;
    const int descriptor = open(seen.temporary.c_str(), O_RDONLY);
    if (descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ++seen.lockedWrites;
    if (descriptor >= 0) close(descriptor);
  };
  bmptrace_tracer* tracer = bmptrace_create();
  WatchOutputs(tracer, &watch);
  EXPECT_EQ(TraceOne(tracer, input, folder.File("out.bmp"), BMPTRACE_DEFAULT_MAX_PIXELS), "");
  bmptrace_destroy(tracer);
  EXPECT_GT(seen.writes, 0);
  EXPECT_EQ(seen.lockedWrites, seen.writes);
}
#endif

}  // namespace
}  // namespace bmptrace::tool
