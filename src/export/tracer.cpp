// The tracer interface: a working state per tracer, a status from every call.
#include <cstdio>
#include <cstring>
#include <new>

#include "bmptrace.h"
#include "export/run_trace.h"
#include "export/front_end.h"
#include "export/pixel_trace.h"
#include "platform/failure.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "platform/workers.h"
#include "trace/trace_state.h"

// Finish and bmptrace_output_size cast a Problem straight to the public status, so the numbers of
// both enumerations must stay equal.
static_assert(static_cast<int>(bmptrace::Problem::kInvalidArgument) == BMPTRACE_E_INVALID_ARGUMENT,
              "the reasons are the status codes");
static_assert(static_cast<int>(bmptrace::Problem::kCannotRead) == BMPTRACE_E_CANNOT_READ,
              "the reasons are the status codes");
// bmptrace_trace_pixels casts the caller's format number to PixelFormat without a table between
// them, so these values must agree.
static_assert(static_cast<int>(bmptrace::PixelFormat::kBgra32) == BMPTRACE_BGRA32, "the formats are the public ones");

// The settings and last outcome of one caller. Finish rewrites the message without a lock, so
// calls on the same tracer must not overlap.
struct bmptrace_tracer {
  // Plain TraceSettings set no limits, which is how BMPTrace runs; a tracer starts with the public
  // defaults until bmptrace_set_limits replaces them.
  bmptrace_tracer() {
    settings.maxPixels = BMPTRACE_DEFAULT_MAX_PIXELS;
    settings.maxMemory = BMPTRACE_DEFAULT_MAX_MEMORY;
  }
  // Kept from call to call; each trace takes its working buffers and
  // releases them before it returns. The threads are taken when the tracer
  // is first set to more than one and started by the first trace that uses
  // them.
  bmptrace::TraceSettings settings;
  // Filled from the start, so bmptrace_message has a text to return before the first call has
  // finished.
  char message[512] = "success";
};

namespace {

using bmptrace::Failure;
using bmptrace::Problem;

// Records the outcome of a call in the tracer and returns its status.
int Finish(bmptrace_tracer* tracer, const Failure& failure) {
  // The text goes into the tracer's own buffer, so a pointer from bmptrace_message stays valid
  // until the tracer is destroyed, but what it shows changes with the next call that ends here.
  bmptrace::DescribeFailure(failure, tracer->message, sizeof tracer->message);
  return static_cast<int>(failure.problem);
}

#ifdef _WIN32
// A wide path as the file layer takes it, UTF-8, in a block of its own
// (released with ReleasePath); null when it is not valid UTF-16. Held, as
// every file name, outside the allocator's account, which is the trace's
// (platform/output_file.h): its limit bounds what the picture costs.
char* FilePath(const bmptrace_path_char* path, Failure& failure) {
  const auto* wide = reinterpret_cast<const char16_t*>(path);
  // One UTF-16 unit becomes at most 3 bytes of UTF-8, and a surrogate pair becomes 4 from two
  // units, so this always suffices with the terminator: 10 units take a block of 31 bytes.
  const std::size_t capacity = 3 * bmptrace::platform::WideLength(wide) + 1;
  char* narrow = bmptrace::platform::NewText(capacity);
  if (narrow == nullptr) {
    failure = bmptrace::Fail(Problem::kOutOfMemory);
    return nullptr;
  }
  if (bmptrace::platform::WideToUtf8(wide, narrow, capacity) != bmptrace::platform::NarrowConversion::kDone) {
    // The null result leaves the caller nothing to release, so the block has to go back here.
    bmptrace::platform::ReleaseText(narrow);
    failure = bmptrace::Fail(Problem::kInvalidPath);
    return nullptr;
  }
  return narrow;
}
void ReleasePath(char* path) { bmptrace::platform::ReleaseText(path); }
#else
// File names are bytes: the path is used as it is.
char* FilePath(const bmptrace_path_char* path, Failure&) { return const_cast<char*>(path); }
// FilePath returned the caller's own pointer, so there is nothing of the library's to release.
void ReleasePath(char*) {}
#endif

// Serves both memory calls. A null `output` makes RunTrace take a block, handed over through
// `taken`; otherwise the drawing goes into the caller's `capacity` bytes. `outputSize` must not be
// null.
int TraceMemory(bmptrace_tracer* tracer, const void* bmp, std::size_t size, void* output, std::size_t capacity,
                void** taken, std::size_t* outputSize) {
  if (bmp == nullptr) return Finish(tracer, bmptrace::Fail(Problem::kNullArgument));
  if (size == 0) return Finish(tracer, bmptrace::Fail(Problem::kInvalidSize));
  if (output != nullptr) {
    // The needed size first, from the header, so that a buffer too small
    // costs no trace.
    std::uint64_t needed = 0;
    const Failure sized = bmptrace::TracedSize(tracer->settings, bmp, size, needed);
    if (!sized.ok()) return Finish(tracer, sized);
    // The size is reported with the failure so that the caller can retry: 5000 bytes needed
    // against a capacity of 4000 sets *outputSize to 5000.
    if (needed > capacity) {
      *outputSize = static_cast<std::size_t>(needed);
      return Finish(tracer, bmptrace::Fail(Problem::kBufferTooSmall));
    }
  }
  bmptrace::PictureSource source;
  source.bytes = bmp;
  source.size = size;
  // No sink is set, which is what directs RunTrace to edges.memory.
  bmptrace::EdgeOutput edges;
  edges.memory.bytes = output;
  edges.memory.capacity = capacity;
  const Failure failure = bmptrace::RunTrace(tracer->settings, source, edges);
  if (!failure.ok()) {
    // RunTrace can fail after it has taken its block, and the block is then still held here. A
    // buffer of the caller's is never released.
    if (output == nullptr) bmptrace::platform::Release(edges.memory.bytes);
  } else {
    // From here the block belongs to the caller, who gives it back through bmptrace_free.
    if (taken != nullptr) *taken = edges.memory.bytes;
    *outputSize = static_cast<std::size_t>(edges.memory.written);
  }
  return Finish(tracer, failure);
}

// A trace of `source` into the file `outputPath`, by the tracer's rules.
Failure TraceToFile(bmptrace_tracer* tracer, const bmptrace::PictureSource& source, const char* outputPath) {
  return bmptrace::TraceIntoFile(tracer->settings, source, outputPath);
}

}  // namespace

extern "C" {

BMPTRACE_API const char* bmptrace_strerror(int status) { return bmptrace::ProblemText(status); }

BMPTRACE_API const char* bmptrace_version(void) { return BMPTRACE_VERSION_STRING; }

BMPTRACE_API uint32_t bmptrace_version_number(void) { return BMPTRACE_VERSION_NUMBER; }

// Running out of memory gives null, so no exception crosses the C interface.
BMPTRACE_API bmptrace_tracer* bmptrace_create(void) { return new (std::nothrow) bmptrace_tracer; }

BMPTRACE_API void bmptrace_destroy(bmptrace_tracer* tracer) {
  if (tracer == nullptr) return;
  // The tracer has no destructor that does this, and the only pointer to the workers goes with it,
  // so they must be destroyed first.
  bmptrace::platform::DestroyWorkers(tracer->settings.workers);
  delete tracer;
}

BMPTRACE_API const char* bmptrace_message(const bmptrace_tracer* tracer) {
  return tracer == nullptr ? bmptrace_strerror(BMPTRACE_E_NULL_ARGUMENT) : tracer->message;
}

BMPTRACE_API int bmptrace_set_threads(bmptrace_tracer* tracer, uint32_t threads) {
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  if (threads == 0) return Finish(tracer, bmptrace::Fail(Problem::kInvalidArgument));
  bmptrace::TraceSettings& settings = tracer->settings;
  // The workers are made once and kept when the count drops: setting 4, then 1, then 8 threads
  // creates a single set.
  if (threads > 1 && settings.workers == nullptr) {
    settings.workers = bmptrace::platform::CreateWorkers();
    if (settings.workers == nullptr) return Finish(tracer, bmptrace::Fail(Problem::kOutOfMemory));
  }
  // Stored last, so a refused or failed call leaves the earlier thread count in force.
  settings.threads = threads;
  return Finish(tracer, Failure{});
}

BMPTRACE_API int bmptrace_set_limits(bmptrace_tracer* tracer, uint64_t maxPixels, uint64_t maxMemory) {
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  tracer->settings.maxPixels = maxPixels;
  tracer->settings.maxMemory = maxMemory;
  return Finish(tracer, Failure{});
}

BMPTRACE_API int bmptrace_set_overwrite(bmptrace_tracer* tracer, int overwrite) {
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  // The range check relies on BMPTRACE_OVERWRITE_ANY being the lowest mode and
  // BMPTRACE_OVERWRITE_NEVER the highest.
  if (overwrite < BMPTRACE_OVERWRITE_ANY || overwrite > BMPTRACE_OVERWRITE_NEVER) {
    return Finish(tracer, bmptrace::Fail(Problem::kInvalidArgument));
  }
  // One mode becomes two flags: ANY allows replacing a file, even the input; NEVER allows neither;
  // a mode between them allows replacing, but not the input.
  tracer->settings.outputOptions.mayReplace = overwrite != BMPTRACE_OVERWRITE_NEVER;
  tracer->settings.outputMayBeInput = overwrite == BMPTRACE_OVERWRITE_ANY;
  return Finish(tracer, Failure{});
}

BMPTRACE_API int bmptrace_trace_file(bmptrace_tracer* tracer, const bmptrace_path_char* inputPath,
                                     const bmptrace_path_char* outputPath) {
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  if (inputPath == nullptr || outputPath == nullptr) return Finish(tracer, bmptrace::Fail(Problem::kNullArgument));
  Failure failure;
  char* input = FilePath(inputPath, failure);
  // The output path is converted only after the input path succeeded, so `failure` keeps the first
  // reason. If either is null the trace is skipped and that reason is returned.
  char* output = input == nullptr ? nullptr : FilePath(outputPath, failure);
  if (output != nullptr) {
    bmptrace::PictureSource source;
    source.path = input;
    failure = TraceToFile(tracer, source, output);
  }
  if (input != nullptr) ReleasePath(input);
  if (output != nullptr) ReleasePath(output);
  return Finish(tracer, failure);
}

BMPTRACE_API int bmptrace_trace_memory(bmptrace_tracer* tracer, const void* bmp, size_t size, void** output,
                                       size_t* outputSize) {
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  if (output == nullptr || outputSize == nullptr) return Finish(tracer, bmptrace::Fail(Problem::kNullArgument));
  *output = nullptr;
  *outputSize = 0;
  // The null output asks for a new block, and the capacity of 0 is then not consulted. Both
  // results were cleared above, so a failed trace leaves a null block and size 0.
  return TraceMemory(tracer, bmp, size, nullptr, 0, output, outputSize);
}

// The block came from platform::Allocate, so it must return through the matching Release and not
// the C library's free.
BMPTRACE_API void bmptrace_free(void* output) { bmptrace::platform::Release(output); }

BMPTRACE_API int bmptrace_output_size(const void* bmp, size_t size, size_t* outputSize) {
  if (bmp == nullptr || outputSize == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  *outputSize = 0;
  if (size == 0) return BMPTRACE_E_INVALID_SIZE;
  // There is no tracer here, hence no message, and the default limits apply. A tracer with other
  // limits may admit or refuse the same picture differently.
  bmptrace::TraceSettings defaults;
  defaults.maxPixels = BMPTRACE_DEFAULT_MAX_PIXELS;
  defaults.maxMemory = BMPTRACE_DEFAULT_MAX_MEMORY;
  std::uint64_t traced = 0;
  const Failure failure = bmptrace::TracedSize(defaults, bmp, size, traced);
  if (failure.ok()) *outputSize = static_cast<std::size_t>(traced);
  return static_cast<int>(failure.problem);
}

BMPTRACE_API int bmptrace_trace_memory_into(bmptrace_tracer* tracer, const void* bmp, size_t size, void* output,
                                            size_t capacity, size_t* outputSize) {
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  // A null output must stop here: TraceMemory would read it as a request for a new block, which
  // nobody would receive because `taken` is null.
  if (output == nullptr || outputSize == nullptr) return Finish(tracer, bmptrace::Fail(Problem::kNullArgument));
  *outputSize = 0;
  return TraceMemory(tracer, bmp, size, output, capacity, nullptr, outputSize);
}

// Each row writes `width` bytes to `edges`, so the last row needs no padding: width 5, height 3
// and edgesStride 8 touch 2 × 8 + 5 = 21 bytes.
BMPTRACE_API int bmptrace_trace_pixels(bmptrace_tracer* tracer, const void* pixels, int32_t width, int32_t height,
                                       size_t stride, int format, uint8_t* edges, size_t edgesStride) {
  bmptrace::PixelArray array;
  array.pixels = static_cast<const std::uint8_t*>(pixels);
  array.width = width;
  array.height = height;
  array.stride = stride;
  // Any number may arrive here; CheckPixelArray refuses one for which BytesPerPixel gives 0.
  array.format = static_cast<bmptrace::PixelFormat>(format);
  return bmptrace::TracePixelArray(tracer, array, edges, edgesStride);
}

}  // extern "C"

namespace bmptrace {

// Needs a tracer that is not null, as do the source functions below that read its settings
// directly.
void WatchOutputs(bmptrace_tracer* tracer, const platform::OutputWatch* watch) {
  tracer->settings.outputOptions.watch = watch;
}

int TraceSourceToFile(bmptrace_tracer* tracer, const PictureSource& source, const char* outputPath) {
  return Finish(tracer, TraceToFile(tracer, source, outputPath));
}

int TracePixelArray(bmptrace_tracer* tracer, const PixelArray& array, std::uint8_t* edges, std::size_t edgesStride) {
  // bmptrace_trace_pixels passes its tracer on unchecked and relies on this test.
  if (tracer == nullptr) return BMPTRACE_E_NULL_ARGUMENT;
  return Finish(tracer, TracePixels(tracer->settings, array, edges, edgesStride));
}

int TraceSourceToStream(bmptrace_tracer* tracer, const PictureSource& source, std::FILE* stream) {
  platform::StreamSinkState state;
  state.stream = stream;
  const platform::ByteSink sink = platform::StreamSink(state);
  EdgeOutput edges;
  // Only a pointer is kept, so the sink has to stay in this frame until RunTrace returns.
  edges.sink = &sink;
  return Finish(tracer, RunTrace(tracer->settings, source, edges));
}

int TraceSourceToMemory(bmptrace_tracer* tracer, const PictureSource& source, void** output, std::size_t* outputSize) {
  *output = nullptr;
  *outputSize = 0;
  EdgeOutput edges;
  const Failure failure = RunTrace(tracer->settings, source, edges);
  if (failure.ok()) {
    *output = edges.memory.bytes;
    *outputSize = static_cast<std::size_t>(edges.memory.written);
  } else {
    // A block taken before the failure is still owned here; *output stays null, so the caller
    // could not release it.
    platform::Release(edges.memory.bytes);
  }
  return Finish(tracer, failure);
}

}  // namespace bmptrace
