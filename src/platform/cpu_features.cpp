/*
 * Finds the best processor-specific form that both the running processor and this build have, and
 * keeps one choice for the whole process. The first ActiveCpuForm call derives it from the
 * environment through CpuFormForSetting and BestCpuForm; later calls only load an atomic integer.
 * A named form can lower the choice but not raise it.
 */
#include "platform/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace bmptrace::platform {

namespace {

constexpr int kUnchosen = -1;

// The active form, kUnchosen until the first call of ActiveCpuForm. Tracers
// on several threads may choose it at once; they all choose the same.
std::atomic<int> activeForm{kUnchosen};

// Relies on the enum's numeric order: Lower(kAvx2, kSsse3) gives kSsse3.
CpuForm Lower(CpuForm a, CpuForm b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

}  // namespace

const char* CpuFormName(CpuForm form) {
  switch (form) {
    case CpuForm::kSsse3:
      return "ssse3";
    case CpuForm::kAvx2:
      return "avx2";
    case CpuForm::kPortable:
      break;
  }
  return "portable";
}

CpuForm BestCpuForm() {
#ifdef BMPTRACE_CPU_AVX2_FORM
  // Both are asked for because the avx2 target lets the compiler use FMA as well.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return CpuForm::kAvx2;
#endif
#ifdef BMPTRACE_CPU_SSSE3_FORM
  if (__builtin_cpu_supports("ssse3")) return CpuForm::kSsse3;
#endif
  return CpuForm::kPortable;
}

bool HasWritePrefetch() {
#if defined(__x86_64__) && defined(__GNUC__)
  // Asked once: under a hypervisor every CPUID is a trip out of the guest.
  static const bool has = [] {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // __get_cpuid returns 0 when the processor lacks this leaf, and ecx is then not consulted.
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
  }();
  return has;
#else
  return false;
#endif
}

CpuForm CpuFormForSetting(const char* setting) {
  const CpuForm best = BestCpuForm();
  if (setting == nullptr) return best;
  for (const CpuForm form : {CpuForm::kPortable, CpuForm::kSsse3, CpuForm::kAvx2}) {
    // On an SSSE3-only processor "avx2" gives kSsse3 here, while "portable" gives kPortable
    // everywhere.
    if (std::strcmp(setting, CpuFormName(form)) == 0) return Lower(form, best);
  }
  return best;
}

CpuForm ActiveCpuForm() {
  // Relaxed order is enough, since no other data is published along with this integer.
  int form = activeForm.load(std::memory_order_relaxed);
  if (form == kUnchosen) {
    form = static_cast<int>(CpuFormForSetting(std::getenv("BMPTRACE_CPU")));
    activeForm.store(form, std::memory_order_relaxed);
  }
  return static_cast<CpuForm>(form);
}

#ifdef BMPTRACE_TEST_HOOKS
CpuForm UseCpuForm(CpuForm form) {
  const CpuForm used = Lower(form, BestCpuForm());
  activeForm.store(static_cast<int>(used), std::memory_order_relaxed);
  return used;
}
#endif

}  // namespace bmptrace::platform
