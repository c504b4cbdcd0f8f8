// What a tracer keeps from one call to the next, apart from the arguments of
// each call (trace/trace_io.h) and from the working buffers of a trace
// (trace/trace_state.h): the limits of its traces, the threads a trace may
// use, and its rules for outputs that exist already.
#pragma once

#include <cstdint>

#include "platform/output_file.h"
#include "platform/workers.h"

namespace bmptrace {

struct TraceSettings {
  // Checked from the header before any pixel memory is taken; 0 for none
  // (BMPTrace has none, a tracer the defaults of bmptrace.h): the most pixels
  // a picture may make, and the most memory its trace may hold at once.
  std::uint64_t maxPixels = 0;
  std::uint64_t maxMemory = 0;
  // The threads one trace may share its picture among, and the set they
  // come from (null: the calling thread alone). The bytes are the same for
  // every count.
  std::uint32_t threads = 1;
  platform::Workers* workers = nullptr;
  // Whether an output file may replace an existing file, and who is told of
  // its temporary file; and whether it may be the input file itself (whose
  // trace then replaces it).
  platform::OutputOptions outputOptions;
  bool outputMayBeInput = true;
};

// The threads a trace with these settings runs on: 1 unless they have a set
// of workers, at most as many as a set has.
inline std::uint32_t TraceThreadsOf(const TraceSettings& settings) {
  if (settings.workers == nullptr || settings.threads < 1) return 1;
  return settings.threads < platform::kMostThreads ? settings.threads : platform::kMostThreads;
}

}  // namespace bmptrace
