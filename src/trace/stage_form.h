// The two forms of the stages: the literal reference form, and the fast form,
// which gives the same planes and bytes by other means. The library and the
// tool run the form chosen when they are built (BMPTRACE_REFERENCE_PATH), or
// the reference form where the environment variable BMPTRACE_STAGES is
// "reference"; the tests and the benchmark run both and compare them.
#pragma once

namespace bmptrace {

enum class StageForm { kReference, kFast };
#ifdef BMPTRACE_REFERENCE_PATH
constexpr StageForm kBuiltForm = StageForm::kReference;
#else
constexpr StageForm kBuiltForm = StageForm::kFast;
#endif

// The form a trace runs unless its caller names one: kBuiltForm, or the
// reference form when BMPTRACE_STAGES is "reference" (any other value is
// ignored). Read once, on first use.
StageForm DefaultStageForm();

}  // namespace bmptrace
