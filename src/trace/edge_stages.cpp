// The four numeric stages between the luminance and the edge picture. Not
// written yet: the trace writes the luminance picture.
#include "trace/trace_state.h"

namespace bmptrace {

void SmoothIntensity() {}
void ComputeGradients() {}
void SuppressNonMaxima() {}
void ApplyHysteresis() {}

}  // namespace bmptrace
