// WebAssembly: the library's memory is the module's own linear memory, which
// grows up to a fixed maximum; there is no swap and no process limit.
#include <emscripten/heap.h>
#include <malloc.h>

#include <cstdint>

namespace bmptrace::platform {

// The most the linear memory can ever grow to.
std::uint64_t MachineMemoryBytes() { return emscripten_get_heap_max(); }

// What the linear memory can still grow by, and what its allocator holds free.
std::uint64_t AvailableMemoryBytes() {
  const std::uint64_t most = emscripten_get_heap_max();
  const std::uint64_t now = emscripten_get_heap_size();
  const std::uint64_t growth = now >= most ? 0 : most - now;
  return growth + static_cast<std::uint64_t>(mallinfo().fordblks);
}

}  // namespace bmptrace::platform
