// The stage entries of a trace: each runs the fast or the literal reference
// form of its stage.
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

void Run(StageForm form, void (*reference)(), void (*fast)()) { form == StageForm::kReference ? reference() : fast(); }

}  // namespace

void SmoothIntensity(StageForm form) { Run(form, SmoothIntensityReference, SmoothIntensityFast); }
void ComputeGradients(StageForm form) { Run(form, ComputeGradientsReference, ComputeGradientsFast); }
void SuppressNonMaxima(StageForm form) { Run(form, SuppressNonMaximaReference, SuppressNonMaximaFast); }
void ApplyHysteresis(StageForm form) { Run(form, ApplyHysteresisReference, ApplyHysteresisFast); }

void MarkEdges(StageForm form) {
  if (form == StageForm::kFast) {
    MarkEdgesFast();
    return;
  }
  ComputeGradientsReference();
  SuppressNonMaximaReference();
  ApplyHysteresisReference();
}

}  // namespace bmptrace
