// Which vector instructions the processor offers, for the stages that have a
// wider form. Only x86-64 outside Windows has one, built with GCC; every
// other target, and a build with BMPTRACE_NO_AVX2, runs the portable form.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(_WIN32) && !defined(BMPTRACE_NO_AVX2)
#define BMPTRACE_HAVE_AVX2_PATH 1
#endif

namespace bmptrace {

inline bool CpuHasAvx2() {
#ifdef BMPTRACE_HAVE_AVX2_PATH
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace bmptrace

// Defines `void name(TraceState&)` running `body` (an inline function of
// the state), compiled once for AVX2 and once for the baseline, choosing the
// AVX2 build where the processor has it. The body is written in plain C++ or
// with the compiler's portable vector types; the compiler maps it onto each
// instruction set with the same IEEE operations, so both builds give the
// same bits.
#ifdef BMPTRACE_HAVE_AVX2_PATH
#define BMPTRACE_DISPATCHED(name, body)                        \
  namespace {                                                  \
  void name##Portable(TraceState& state) { body(state); }                            \
  __attribute__((target("avx2"))) void name##Avx2(TraceState& state) { body(state); } \
  }                                                            \
  void name(TraceState& state) {                               \
    if (CpuHasAvx2()) {                                        \
      name##Avx2(state);                                       \
    } else {                                                   \
      name##Portable(state);                                   \
    }                                                          \
  }
#else
#define BMPTRACE_DISPATCHED(name, body) \
  void name(TraceState& state) { body(state); }
#endif
