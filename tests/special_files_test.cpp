// Files that are not plain regular files: inputs whose size cannot be known
// beforehand are read to their end, and an output pipe whose reader has gone
// makes a failed write, never a signal in the host.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bmptrace.h"
#include "support/bmp_bytes.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace {

#ifndef _WIN32

using testing::Bytes;
using testing::ReadBytes;
using testing::TempFolder;

// A 24-bit picture of 8 × 5 pixels whose last byte is 0.
Bytes SmallPicture() {
  std::vector<std::vector<ColorQuad>> rows(5, std::vector<ColorQuad>(8));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      rows[y][x] = Rgb(static_cast<std::uint8_t>(31 * x), static_cast<std::uint8_t>(50 * y),
                       static_cast<std::uint8_t>(7 * x * y));
    }
  }
  Bytes bytes = testing::Rgb24File(rows);
  bytes.back() = 0;  // the red of the top right pixel, stored last
  return bytes;
}

// The trace of `bytes` read from a regular file.
Bytes TraceOfRegularFile(const Bytes& bytes, const TempFolder& folder) {
  const std::string in = folder.Write("regular.bmp", bytes);
  const std::string out = folder.File("regular-out.bmp");
  EXPECT_TRUE(testing::TraceFile(in, out).ok());
  return ReadBytes(out);
}

TEST(SpecialFiles, AFifoIsReadToItsEnd) {
  TempFolder folder;
  const Bytes picture = SmallPicture();
  const std::string fifo = folder.File("fifo.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int descriptor = open(fifo.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    // In small pieces, so that the reader meets the end of what has come.
    for (std::size_t at = 0; at < picture.size(); at += 7) {
      const std::size_t piece = std::min<std::size_t>(7, picture.size() - at);
      if (write(descriptor, picture.data() + at, piece) != static_cast<ssize_t>(piece)) break;
    }
    close(descriptor);
  });
  const std::string out = folder.File("out.bmp");
  EXPECT_TRUE(testing::TraceFile(fifo, out).ok());
  writer.join();
  EXPECT_EQ(ReadBytes(out), TraceOfRegularFile(picture, folder));
}

#ifdef __linux__
// /proc makes a file's bytes when it is read and records its size as 0. The
// environment of a process is such a file, and its bytes are whatever the
// process was started with: here, a BMP file, its zero bytes ending strings.
TEST(SpecialFiles, AFileOfProcIsReadToItsEnd) {
  TempFolder folder;
  const Bytes picture = SmallPicture();
  ASSERT_EQ(picture.back(), 0);
  std::vector<std::string> strings(1);
  for (std::size_t i = 0; i + 1 < picture.size(); ++i) {
    if (picture[i] == 0) {
      strings.emplace_back();
    } else {
      strings.back() += static_cast<char>(picture[i]);
    }
  }
  std::vector<char*> environment;
  for (std::string& s : strings) environment.push_back(s.data());
  environment.push_back(nullptr);
  char sleepName[] = "sleep";
  char seconds[] = "30";
  char* arguments[] = {sleepName, seconds, nullptr};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve("/bin/sleep", arguments, environment.data());
    _exit(127);
  }
  const std::string procFile = "/proc/" + std::to_string(child) + "/environ";
  // The file holds the environment once the new program runs.
  for (int i = 0; i < 500 && ReadBytes(procFile) != picture; ++i) usleep(2000);
  ASSERT_EQ(ReadBytes(procFile), picture);
  const std::string out = folder.File("out.bmp");
  const Failure traced = testing::TraceFile(procFile, out);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(traced.ok());
  EXPECT_EQ(ReadBytes(out), TraceOfRegularFile(picture, folder));
}
#endif

// A pipe named through /dev/fd, as a host names its standard output, is
// written as it is.
TEST(SpecialFiles, APipeIsWrittenAsItIs) {
  TempFolder folder;
  const Bytes picture = SmallPicture();
  const std::string in = folder.Write("in.bmp", picture);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Bytes received;
  std::thread reader([&] {
    std::uint8_t piece[4096];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;) received.insert(received.end(), piece, piece + got);
  });
  bmptrace_tracer* tracer = bmptrace_create();
  const int status = bmptrace_trace_file(tracer, testing::ApiPath(in).c_str(),
                                         testing::ApiPath("/dev/fd/" + std::to_string(ends[1])).c_str());
  bmptrace_destroy(tracer);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(status, BMPTRACE_OK);
  EXPECT_EQ(received, TraceOfRegularFile(picture, folder));
}

// In a child process, with SIGPIPE at its default action (ending the
// process): the trace into a pipe whose reading end is closed must come
// The child runs the test alone, started anew; under qemu-user a program
// cannot start itself anew (the kernel does not know the guest's format), so
// there the child is a plain fork.
#ifdef BMPTRACE_UNDER_EMULATOR
constexpr const char* kDeathTestStyle = "fast";
#else
constexpr const char* kDeathTestStyle = "threadsafe";
#endif

// back with a failed write, and leave no SIGPIPE pending.
TEST(SpecialFiles, APipeWithoutAReaderIsAFailedWriteNotASignal) {
  GTEST_FLAG_SET(death_test_style, kDeathTestStyle);
  TempFolder folder;
  const std::string in = folder.Write("in.bmp", SmallPicture());
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        close(ends[0]);
        const std::string out = "/dev/fd/" + std::to_string(ends[1]);
        bmptrace_tracer* tracer = bmptrace_create();
        const int status = bmptrace_trace_file(tracer, testing::ApiPath(in).c_str(), testing::ApiPath(out).c_str());
        const bool failed = status == BMPTRACE_E_CANNOT_WRITE &&
                            std::strcmp(bmptrace_message(tracer), "cannot write (Broken pipe)") == 0;
        bmptrace_destroy(tracer);
        BMPTrace(testing::Wide(in).c_str(), testing::Wide(out).c_str());
        sigset_t pending;
        sigpending(&pending);
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        // Nothing pending, and the thread's mask as it was.
        std::_Exit(failed && sigismember(&pending, SIGPIPE) == 0 && sigismember(&mask, SIGPIPE) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A SIGPIPE the host had already, blocked and pending, stays its own.
TEST(SpecialFiles, AHostsPendingSigpipeIsLeftAlone) {
  GTEST_FLAG_SET(death_test_style, kDeathTestStyle);
  TempFolder folder;
  const std::string in = folder.Write("in.bmp", SmallPicture());
  EXPECT_EXIT(
      {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        raise(SIGPIPE);
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        close(ends[0]);
        const std::string out = "/dev/fd/" + std::to_string(ends[1]);
        bmptrace_tracer* tracer = bmptrace_create();
        const int status = bmptrace_trace_file(tracer, testing::ApiPath(in).c_str(), testing::ApiPath(out).c_str());
        bmptrace_destroy(tracer);
        sigset_t pending;
        sigpending(&pending);
        std::_Exit(status == BMPTRACE_E_CANNOT_WRITE && sigismember(&pending, SIGPIPE) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif  // _WIN32

}  // namespace
}  // namespace bmptrace
