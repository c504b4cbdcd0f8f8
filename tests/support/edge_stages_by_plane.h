// The fast forms of the three edge stages one at a time, over whole planes,
// for the tests alone. A trace runs them as one sweep down the rows
// (MarkEdges), which keeps only the last rows of the magnitudes and
// directions; these run the sweep's row functions (gradient_rows.h,
// suppression_rows.h, hysteresis_rows.h) over whole planes instead, so that
// each stage's planes, the magnitudes and directions too, can be compared
// with the literal reference stage's, and a fault shows in the stage and row
// function that makes it.
#pragma once

#include "trace/trace_state.h"

namespace bmptrace::testing {

void ComputeGradientsFast(TraceState& state);
void SuppressNonMaximaFast(TraceState& state);
void ApplyHysteresisFast(TraceState& state);

// Each stage in `form`: the library's literal stage (ComputeGradientsReference
// and the others), or the fast form above. By default the form the library is
// built to trace with, as SmoothIntensity and MarkEdges have it.
void ComputeGradients(TraceState& state, StageForm form = DefaultStageForm());
void SuppressNonMaxima(TraceState& state, StageForm form = DefaultStageForm());
void ApplyHysteresis(TraceState& state, StageForm form = DefaultStageForm());

}  // namespace bmptrace::testing
