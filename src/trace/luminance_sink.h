// The trace's row sink: the decoder's rows as the luminance of their
// pixels, straight into the intensity plane, which the sink creates once
// the picture is admitted. No grid of colours is made.
#pragma once

#include "bitmap/row_sink.h"
#include "trace/trace_state.h"

namespace bmptrace {

// The sink of greys into the intensity plane of `state` (an empty one), in
// the luminance of the active processor form.
RowSink LuminanceSink(TraceState& state);

}  // namespace bmptrace
