// The processor-specific forms of the routines that have them, and the one
// choice between those forms.
//
// A routine with processor-specific code is written once, as an always-inline
// body, and built once for each form it has: plainly for the portable form,
// and inside a function marked BMPTRACE_TARGET_SSSE3 or BMPTRACE_TARGET_AVX2
// for an x86 form, where the compiler maps the same body (written with its
// portable vector types, or with intrinsics of that instruction set) onto
// the wider instructions. The body uses the same IEEE and integer operations
// in every build, so every form gives the same bits.
//
// Each such routine has one selection function, from a CpuForm to the build
// it calls. The form is chosen once, on first use: the best one the processor
// and this build have, but none above the one named by the environment
// variable BMPTRACE_CPU ("portable", "ssse3" or "avx2"; anything else is
// ignored). The tests run the routines in every form the processor has
// (UseCpuForm, in the tests' build of the library alone) and compare them
// with their reference forms.
#pragma once

// The x86 forms exist on x86-64 with GCC or clang. On Windows only the SSSE3
// form: GCC there does not align the stack to the 32 bytes that spilled AVX
// vectors need.
#if defined(__x86_64__) && defined(__GNUC__)
#define BMPTRACE_CPU_SSSE3_FORM 1
#define BMPTRACE_TARGET_SSSE3 __attribute__((target("ssse3")))
#if !defined(_WIN32)
#define BMPTRACE_CPU_AVX2_FORM 1
// The avx2 form includes FMA (every AVX2 processor made has it); every target
// is built with -ffp-contract=off, so the compiler never fuses an operation
// of its own accord: only an explicit fused multiply-add is one.
#define BMPTRACE_TARGET_AVX2 __attribute__((target("avx2,fma")))
// The avx2 form with PREFETCHW, for the routines that take lines another
// core has just written in order to write them too (HasWritePrefetch).
#define BMPTRACE_TARGET_AVX2_WRITE_PREFETCH __attribute__((target("avx2,fma,prfchw")))
#endif
#endif

namespace bmptrace::platform {

// In increasing order: each form may use everything the ones below it use.
enum class CpuForm : int {
  kPortable = 0,  // plain C++ and the compiler's portable vector types only
  kSsse3 = 1,     // x86-64 with SSSE3 (and SSE2): byte shuffles, streaming stores
  kAvx2 = 2,      // x86-64 with AVX2 and FMA: 32-byte vectors, fused multiply-adds
};

// "portable", "ssse3" or "avx2".
const char* CpuFormName(CpuForm form);

// The best form this processor runs and this build has.
CpuForm BestCpuForm();

// The form the routines run now: BestCpuForm(), capped by BMPTRACE_CPU,
// chosen on the first call; or, in a test build, the one UseCpuForm gave.
CpuForm ActiveCpuForm();

#ifdef BMPTRACE_TEST_HOOKS
// Test hook, in the tests' and fuzzers' build of the library alone
// (bmptrace_core_testing): from now on the routines run `form`, or where the
// processor or the build lacks it the best form below it; returns the form
// they run.
CpuForm UseCpuForm(CpuForm form);
#endif

// Whether the processor takes a prefetch for writing (PREFETCHW), which asks
// for a line to be held for writing ahead of the stores rather than shared,
// sparing the stores a second request to the core that wrote it last.
// Always false outside x86-64.
bool HasWritePrefetch();

// The form that BMPTRACE_CPU set to `setting` gives on this processor
// (BestCpuForm() for a null or unknown setting).
CpuForm CpuFormForSetting(const char* setting);

}  // namespace bmptrace::platform
