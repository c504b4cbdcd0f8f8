/*
 * Lists the processor forms this machine can run and holds each parameterized test to one,
 * restoring the earlier form afterwards.
 */
#include "support/cpu_forms.h"

#include <algorithm>

namespace bmptrace::platform {
// Stays in the enum's namespace, where googletest finds it by argument-dependent lookup.
void PrintTo(CpuForm form, std::ostream* out) { *out << CpuFormName(form); }
}  // namespace bmptrace::platform

namespace bmptrace::testing {

std::vector<platform::CpuForm> CpuFormsHere() {
  std::vector<platform::CpuForm> forms;
  for (const platform::CpuForm form : {platform::CpuForm::kPortable, platform::CpuForm::kSsse3, platform::CpuForm::kAvx2}) {
    // Needs enumerators in rising order: if kSsse3 is best, kAvx2 drops out.
    if (static_cast<int>(form) <= static_cast<int>(platform::BestCpuForm())) forms.push_back(form);
  }
  return forms;
}

std::vector<platform::CpuForm> StageCpuFormsHere() {
  std::vector<platform::CpuForm> forms = CpuFormsHere();
  forms.erase(std::remove(forms.begin(), forms.end(), platform::CpuForm::kSsse3), forms.end());
  return forms;
}

void InEachCpuForm::SetUp() {
  // Saved before the assertion, because TearDown runs even when SetUp fails.
  before_ = platform::ActiveCpuForm();
  ASSERT_EQ(platform::UseCpuForm(GetParam()), GetParam());
}

void InEachCpuForm::TearDown() { platform::UseCpuForm(before_); }

std::string CpuFormTestName(const ::testing::TestParamInfo<platform::CpuForm>& info) {
  return platform::CpuFormName(info.param);
}

}  // namespace bmptrace::testing
