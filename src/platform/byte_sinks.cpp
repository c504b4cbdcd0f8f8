/*
 * Builds the three kinds of ByteSink from pairs of open and finish functions that share one
 * caller-owned state struct through an untyped context pointer. A successful open leaves the open
 * output in that state and the matching finish takes it out again, so a sink is finished once for
 * each successful open. Only the sink for a path can discard what was written; the stream and
 * memory sinks just close.
 */
#include "platform/byte_sinks.h"

namespace bmptrace::platform {

namespace {

File* OpenFileSink(void* context, std::uint64_t bytes, Failure& failure) {
  FileSinkState& state = *static_cast<FileSinkState*>(context);
  state.output = OpenOutput(state.path, state.options, failure);
  if (state.output == nullptr) return nullptr;
  ReserveOutput(state.output, bytes);
  return state.output->file;
}

Failure FinishFileSink(void* context, bool complete) {
  FileSinkState& state = *static_cast<FileSinkState*>(context);
  Output* output = state.output;
  state.output = nullptr;
  if (complete) return CommitOutput(output);
  // A cut file must not pass for a picture, nor take the output's place.
  AbandonOutput(output);
  return Failure{};
}

// Closes a sink's file; a complete output whose close fails fails.
Failure CloseSinkFile(File*& file, bool complete) {
  // The state lets go of the pointer before the close, because CloseFile deletes the File whatever
  // it returns.
  File* closing = file;
  file = nullptr;
  // CloseFile stands first in the condition so that it runs for a cut output too, whose result is
  // then ignored.
  if (!CloseFile(closing) && complete) return Fail(Problem::kCannotWrite, 0, LastSystemError());
  return Failure{};
}

File* OpenStreamSink(void* context, std::uint64_t, Failure& failure) {
  StreamSinkState& state = *static_cast<StreamSinkState*>(context);
  state.file = BorrowStream(state.stream);
  if (state.file == nullptr) failure = Fail(Problem::kOutOfMemory);
  return state.file;
}

Failure FinishStreamSink(void* context, bool complete) {
  return CloseSinkFile(static_cast<StreamSinkState*>(context)->file, complete);
}

File* OpenMemorySink(void* context, std::uint64_t, Failure& failure) {
  MemorySinkState& state = *static_cast<MemorySinkState*>(context);
  state.file = OpenMemoryForWriting(state.bytes, state.capacity);
  if (state.file == nullptr) failure = Fail(Problem::kOutOfMemory);
  return state.file;
}

Failure FinishMemorySink(void* context, bool complete) {
  return CloseSinkFile(static_cast<MemorySinkState*>(context)->file, complete);
}

}  // namespace

ByteSink FileSink(FileSinkState& state) { return ByteSink{OpenFileSink, FinishFileSink, &state}; }

ByteSink StreamSink(StreamSinkState& state) { return ByteSink{OpenStreamSink, FinishStreamSink, &state}; }

ByteSink MemorySink(MemorySinkState& state) { return ByteSink{OpenMemorySink, FinishMemorySink, &state}; }

}  // namespace bmptrace::platform
