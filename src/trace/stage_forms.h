// The builds of a fast stage in each processor form it has
// (platform/cpu_features.h). A stage body is an always-inline function of the
// state written with plain C++ and the compiler's portable vector types; it
// is built plainly and, on x86-64, once more for AVX2, where the compiler
// maps the same operations onto 32-byte vectors. The SSSE3 form of a stage
// is its portable build: nothing in the stages uses byte shuffles.
#pragma once

#include "platform/cpu_features.h"

namespace bmptrace {

struct TraceState;

using StageBody = void(TraceState&);
using StageBuild = void (*)(TraceState&);

template <StageBody& body>
void PortableBuild(TraceState& state) {
  body(state);
}

#ifdef BMPTRACE_CPU_AVX2_FORM
template <StageBody& body>
BMPTRACE_TARGET_AVX2 void Avx2Build(TraceState& state) {
  body(state);
}
#endif

// The selection function of a stage: the build of `portableBody` or of
// `avx2Body` (the same body unless the form's build needs a helper of its
// own) that runs in `form`.
template <StageBody& portableBody, StageBody& avx2Body = portableBody>
StageBuild SelectStageBuild(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return Avx2Build<avx2Body>;
#endif
  static_cast<void>(form);
  return PortableBuild<portableBody>;
}

}  // namespace bmptrace
