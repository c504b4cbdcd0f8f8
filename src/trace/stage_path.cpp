// The stage entries of a trace: each runs the fast or the literal reference
// form of its stage.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

void Run(TraceState& state, StageForm form, void (*reference)(TraceState&), void (*fast)(TraceState&)) {
  form == StageForm::kReference ? reference(state) : fast(state);
}

}  // namespace

void SmoothIntensity(TraceState& state, StageForm form) {
  Run(state, form, SmoothIntensityReference, SmoothIntensityFast);
}
void ComputeGradients(TraceState& state, StageForm form) {
  Run(state, form, ComputeGradientsReference, ComputeGradientsFast);
}
void SuppressNonMaxima(TraceState& state, StageForm form) {
  Run(state, form, SuppressNonMaximaReference, SuppressNonMaximaFast);
}
void ApplyHysteresis(TraceState& state, StageForm form) {
  Run(state, form, ApplyHysteresisReference, ApplyHysteresisFast);
}

void MarkEdges(TraceState& state, StageForm form) {
  if (form == StageForm::kFast) {
    MarkEdgesFast(state);
    return;
  }
  ComputeGradientsReference(state);
  SuppressNonMaximaReference(state);
  ApplyHysteresisReference(state);
}

}  // namespace bmptrace
