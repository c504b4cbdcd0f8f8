#include "trace/trace_state.h"

namespace bmptrace {

TraceState traceState{};

void ReleasePlanes() {
  traceState.intensity.Release();
  traceState.direction.Release();
  traceState.magnitude.Release();
}

}  // namespace bmptrace
