// Where an encoder's bytes go: a file that appears complete or not at all
// (output_file.h), or a block of memory. The encoder opens its sink once
// its own buffers are taken, saying how many bytes it will write, and
// finishes it after the last byte, complete or not; it knows nothing of
// files, names or rules.
#pragma once

#include <cstdint>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/output_file.h"

namespace bmptrace::platform {

struct ByteSink {
  // The stream the bytes go to, or null with `failure` saying why.
  File* (*open)(void* context, std::uint64_t bytes, Failure& failure) = nullptr;
  // After the last byte: kept when `complete`, otherwise nothing of it left
  // (and the result is of no account).
  Failure (*finish)(void* context, bool complete) = nullptr;
  void* context = nullptr;
};

// The output file `path`, written as `options` say (OpenOutput); `state`
// holds the sink's output while it is written and must outlive the sink.
struct FileSinkState {
  const char* path = nullptr;
  OutputOptions options;
  Output* output = nullptr;
};
ByteSink FileSink(FileSinkState& state);

// An open stream of the caller's (standard output), written in turn and
// left open (BorrowStream).
struct StreamSinkState {
  std::FILE* stream = nullptr;
  File* file = nullptr;
};
ByteSink StreamSink(StreamSinkState& state);

// The `capacity` bytes at `bytes`.
struct MemorySinkState {
  void* bytes = nullptr;
  std::uint64_t capacity = 0;
  File* file = nullptr;
};
ByteSink MemorySink(MemorySinkState& state);

}  // namespace bmptrace::platform
