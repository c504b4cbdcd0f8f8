// The stage entries of a trace: each runs the fast or the literal reference
// form of its stage.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

void SmoothIntensity(TraceState& state, StageForm form) {
  form == StageForm::kReference ? SmoothIntensityReference(state) : SmoothIntensityFast(state);
}

void MarkEdges(TraceState& state, StageForm form, const GreyRowPlaces* places) {
  if (form == StageForm::kFast) {
    MarkEdgesFast(state, places);
    return;
  }
  ComputeGradientsReference(state);
  SuppressNonMaximaReference(state);
  ApplyHysteresisReference(state);
}

}  // namespace bmptrace
