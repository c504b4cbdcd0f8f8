/*
 * Frees the buffers of a trace state and computes its edge file's size from the recorded
 * dimensions and depth.
 */
#include "trace/trace_state.h"

#include "bitmap/stored_size.h"
#include "platform/memory.h"

namespace bmptrace {

void ReleasePlanes(TraceState& state) {
  state.intensity.Release();
  state.direction.Release();
  state.magnitude.Release();
  platform::Release(state.smoothingRun);
  // Null again, so a second call cannot free the old pointer.
  state.smoothingRun = nullptr;
}

std::uint64_t EdgeImageBytes(const TraceState& state) {
  return StoredFileBytes(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height),
                         state.sourceBitDepth);
}

}  // namespace bmptrace
