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

File* OpenMemorySink(void* context, std::uint64_t, Failure& failure) {
  MemorySinkState& state = *static_cast<MemorySinkState*>(context);
  state.file = OpenMemoryForWriting(state.bytes, state.capacity);
  if (state.file == nullptr) failure = Fail(Problem::kOutOfMemory);
  return state.file;
}

Failure FinishMemorySink(void* context, bool complete) {
  MemorySinkState& state = *static_cast<MemorySinkState*>(context);
  File* file = state.file;
  state.file = nullptr;
  if (!CloseFile(file) && complete) return Fail(Problem::kCannotWrite, 0, LastSystemError());
  return Failure{};
}

}  // namespace

ByteSink FileSink(FileSinkState& state) {
  ByteSink sink;
  sink.open = OpenFileSink;
  sink.finish = FinishFileSink;
  sink.context = &state;
  return sink;
}

ByteSink MemorySink(MemorySinkState& state) {
  ByteSink sink;
  sink.open = OpenMemorySink;
  sink.finish = FinishMemorySink;
  sink.context = &state;
  return sink;
}

}  // namespace bmptrace::platform
