// The two forms of the stages: the literal reference form, and the fast form,
// which gives the same planes and bytes by other means. The library and the
// tool run the form chosen when they are built (BMPTRACE_REFERENCE_PATH);
// the tests and the benchmark run both and compare them.
#pragma once

namespace bmptrace {

enum class StageForm { kReference, kFast };
#ifdef BMPTRACE_REFERENCE_PATH
constexpr StageForm kBuiltForm = StageForm::kReference;
#else
constexpr StageForm kBuiltForm = StageForm::kFast;
#endif

}  // namespace bmptrace
