// Every file call of a trace fails in turn: whatever fails, the trace either
// gives the very bytes of a clean trace (a failed seek is read through, a
// failed close of the input costs nothing) or fails with its reason, leaves
// an earlier output as it was and no temporary file, and holds no memory and
// no open file. A failed read in particular is never
// taken for the end of the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bmptrace.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace {

using platform::FileCall;
using testing::Bytes;
using testing::FileExists;
using testing::ReadBytes;
using testing::TempFolder;

// A 24-bit picture of 720 × 500 noisy pixels (over 1 MiB: read and written
// in two bands), its pixel data 100 bytes after the headers (skipped by a seek).
Bytes LargeGappedPicture() {
  testing::BmpFields fields;
  fields.biWidth = 720;
  fields.biHeight = 500;
  fields.bfOffBits = 154;
  Bytes bytes = testing::HeaderBytes(fields);
  testing::AppendZeros(bytes, 100);
  std::uint32_t state = 12345;
  for (int i = 0; i < 720 * 500 * 3; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return bytes;
}

struct Input {
  const char* name;
  Bytes bytes;
};

std::vector<Input> Inputs() {
  const std::string photos = std::string(BMPTRACE_TEST_DATA) + "/photos/astronaut301x217-";
  return {
      {"24-bit, two bands, a gap", LargeGappedPicture()},
      {"8-bit, V5 header, palette", ReadBytes(photos + "im-8-v5.bmp")},
      {"16-bit, bit fields", ReadBytes(photos + "own-16-565.bmp")},
      {"1-bit", ReadBytes(photos + "pil-1.bmp")},
  };
}

// The entries of a folder.
int FilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

// The open file descriptors of the process, where the system lists them
// (-1 elsewhere): a failed call must not leave a file open.
int OpenDescriptors() {
#ifdef __linux__
  return FilesIn("/proc/self/fd");
#else
  return -1;
#endif
}

const char* CallName(FileCall call) {
  static const char* const kNames[] = {"read", "write", "seek", "flush", "close"};
  return kNames[static_cast<int>(call)];
}

// The error each kind of call fails with, and the message that must follow.
int InjectedError(FileCall call) { return call == FileCall::kWrite ? ENOSPC : call == FileCall::kSeek ? ESPIPE : EIO; }

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override { tracer_ = bmptrace_create(); }
  void TearDown() override {
    for (int kind = 0; kind < platform::kFileCallKinds; ++kind) {
      platform::FailFileCall(static_cast<FileCall>(kind), 0, 0);
    }
    bmptrace_destroy(tracer_);
  }
  bmptrace_tracer* tracer_ = nullptr;
  TempFolder folder_;
};

TEST_F(FaultInjection, EveryFailedCallIsReportedOrHarmless) {
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(input.name);
    const std::string in = folder_.Write("in.bmp", input.bytes);
    const std::string out = folder_.File("out.bmp");
    // A clean trace, counting the calls of each kind.
    std::uint64_t calls[platform::kFileCallKinds];
    for (int kind = 0; kind < platform::kFileCallKinds; ++kind)
      platform::FailFileCall(static_cast<FileCall>(kind), 0, 0);
    ASSERT_EQ(bmptrace_trace_file(tracer_, testing::ApiPath(in).c_str(), testing::ApiPath(out).c_str()), BMPTRACE_OK);
    for (int kind = 0; kind < platform::kFileCallKinds; ++kind)
      calls[kind] = platform::FileCallsMade(static_cast<FileCall>(kind));
    const Bytes clean = ReadBytes(out);
    EXPECT_GE(calls[static_cast<int>(FileCall::kRead)], 3u);
    EXPECT_GE(calls[static_cast<int>(FileCall::kWrite)], 1u);
    EXPECT_EQ(calls[static_cast<int>(FileCall::kClose)], 2u);

    for (int kind = 0; kind < platform::kFileCallKinds; ++kind) {
      const FileCall call = static_cast<FileCall>(kind);
      for (std::uint64_t nth = 1; nth <= calls[kind]; ++nth) {
        SCOPED_TRACE(std::string(CallName(call)) + " " + std::to_string(nth));
        // An earlier output, which a failed trace must leave as it was.
        const Bytes old = {'o', 'l', 'd'};
        testing::WriteBytes(out, old);
        const int descriptors = OpenDescriptors();
        platform::FailFileCall(call, nth, InjectedError(call));
        const int status = bmptrace_trace_file(tracer_, testing::ApiPath(in).c_str(), testing::ApiPath(out).c_str());
        platform::FailFileCall(call, 0, 0);
        EXPECT_EQ(platform::HeldBytes(), 0u);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (status == BMPTRACE_OK) {
          // Only a call whose failure can be worked round may fail quietly.
          EXPECT_TRUE(call == FileCall::kSeek || (call == FileCall::kClose && nth == 1));
          EXPECT_EQ(ReadBytes(out), clean);
          EXPECT_EQ(FilesIn(folder_.path()), 2);  // no temporary file left
          continue;
        }
        EXPECT_EQ(ReadBytes(out), old);
        EXPECT_EQ(FilesIn(folder_.path()), 2);
        const std::string reason = std::strerror(InjectedError(call));
        if (call == FileCall::kRead) {
          EXPECT_EQ(status, BMPTRACE_E_CANNOT_READ);
          EXPECT_STREQ(bmptrace_message(tracer_), ("cannot read (" + reason + ")").c_str());
        } else {
          EXPECT_EQ(status, BMPTRACE_E_CANNOT_WRITE);
          EXPECT_STREQ(bmptrace_message(tracer_), ("cannot write (" + reason + ")").c_str());
        }
      }
    }
  }
}

// The fault of the issue that brought the hook: a read that fails half-way
// through the pixel data once made the rest of the picture white, and the
// trace a success.
TEST_F(FaultInjection, AReadErrorIsNotTheEndOfTheFile) {
  const std::string in = folder_.Write("in.bmp", LargeGappedPicture());
  const std::string out = folder_.File("out.bmp");
  // The 16 header fields, then the pixel data: in two bands on one thread,
  // in pieces read at their places in the file on several.
  for (std::uint32_t threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ASSERT_EQ(bmptrace_set_threads(tracer_, threads), BMPTRACE_OK);
    platform::FailFileCall(FileCall::kRead, 18, EIO);
    EXPECT_EQ(bmptrace_trace_file(tracer_, testing::ApiPath(in).c_str(), testing::ApiPath(out).c_str()),
              BMPTRACE_E_CANNOT_READ);
    EXPECT_STREQ(bmptrace_message(tracer_), ("cannot read (" + std::string(std::strerror(EIO)) + ")").c_str());
    EXPECT_FALSE(FileExists(out));
  }
  ASSERT_EQ(bmptrace_set_threads(tracer_, 1), BMPTRACE_OK);
  // A file that really ends there is a cut file, traced as the rules say.
  platform::FailFileCall(FileCall::kRead, 0, 0);
  Bytes cut = LargeGappedPicture();
  cut.resize(154 + (1u << 20));
  const std::string shortIn = folder_.Write("short.bmp", cut);
  EXPECT_EQ(bmptrace_trace_file(tracer_, testing::ApiPath(shortIn).c_str(), testing::ApiPath(out).c_str()),
            BMPTRACE_OK);
}

// BMPTrace keeps the same rule: nothing is written when a read fails.
TEST_F(FaultInjection, BMPTraceWritesNothingAfterAFailedRead) {
  const std::string in = folder_.Write("in.bmp", LargeGappedPicture());
  const std::string out = folder_.File("out.bmp");
  platform::FailFileCall(FileCall::kRead, 18, EIO);
  EXPECT_EQ(BMPTrace(testing::Wide(in).c_str(), testing::Wide(out).c_str()), 0);
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace bmptrace
