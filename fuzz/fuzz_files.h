// What both fuzz targets share: a private folder for the files of one run,
// the memory the library may take per input, a sink of greys for the
// decoder, and a check that stops the run with a message when an
// expectation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/row_sink.h"

namespace bmptrace::fuzz {

// Lowers the library allocator's ceiling to `memoryBytes`, as on a machine of
// that size, so that a header declaring a large picture is refused (out of
// memory) at the speed of a small one; and makes the folder. Once per process.
void PrepareRun(std::uint64_t memoryBytes);

// A path inside the run's folder; the folder goes when the process ends.
std::string RunFile(const char* name);

// Replaces the file at `path` with `size` bytes of `data`.
void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size);

// Grey rows held outside the counted memory, `gap` cells apart beyond the
// row; no more than `most` cells (0: any number).
struct GreyCells {
  std::vector<std::uint8_t> cells;
  std::uint64_t stride = 0;
  std::uint64_t gap = 0;
  std::uint64_t most = 0;
};

// The decoder's sink of greys `grey` into `rows`.
RowSink GreySink(GreyCells& rows, GreyOf grey);

// Prints `what` and aborts, which the fuzzer records as a crash.
[[noreturn]] void Fail(const char* what);

inline void Expect(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace bmptrace::fuzz
