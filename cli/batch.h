// Traces many pictures into one folder, each under its own file name, on one
// or more worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmptrace.h"
#include "progress.h"

namespace bmptrace::tool {

struct BatchSettings {
  bool force = false;     // replace existing outputs (never an input)
  std::size_t workers = 1;  // files traced at once; 1 starts no thread
  unsigned threads = 1;     // threads for each picture (bmptrace_set_threads)
  std::uint64_t maxPixels = BMPTRACE_DEFAULT_MAX_PIXELS;  // the tracers' limits (bmptrace_set_limits)
  std::uint64_t maxMemory = BMPTRACE_DEFAULT_MAX_MEMORY;
};

// Checks that `folder` exists or can be created (its parent exists and takes
// new entries), then traces every input into it, creating it only once a
// picture is ready to be written there. A file that fails is reported and
// the rest go on; messages and the progress line follow the order of the
// inputs, whatever the number of workers. Returns true when every input was
// traced.
bool TraceIntoFolder(const std::vector<std::string>& inputs, const std::string& folder, const BatchSettings& settings,
                     ProgressLine& progress);

// The last component of `path`, without trailing slashes ("a/b.bmp/" -> "b.bmp").
std::string FileName(const std::string& path);

// The number of workers for `jobs` (0: one per processor the process may
// run on) and `files` files.
std::size_t WorkerCount(unsigned jobs, std::size_t files);

// The threads for each picture: `threads`, or for 0 one per processor the
// process may run on.
unsigned ThreadsPerPicture(unsigned threads);

// The tracers' rule for existing outputs.
int OverwriteRule(bool force);

}  // namespace bmptrace::tool
