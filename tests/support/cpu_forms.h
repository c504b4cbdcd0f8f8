// Tests of the routines that have processor-specific forms run in every form
// this processor has: a suite parameterised by CpuForm, instantiated with
// CpuFormsHere(), runs each of its tests once a form (named "portable",
// "ssse3", "avx2" in the test's name) with that form active.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/cpu_features.h"

namespace bmptrace::platform {
// Shows a form by its name in test output.
void PrintTo(CpuForm form, std::ostream* out);
}  // namespace bmptrace::platform

namespace bmptrace::testing {

// The portable form and every form above it that this processor and build
// run.
std::vector<platform::CpuForm> CpuFormsHere();

// The fixture of such a suite: the parameter's form is active during each
// test, and the one active before it afterwards.
class InEachCpuForm : public ::testing::TestWithParam<platform::CpuForm> {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  platform::CpuForm before_ = platform::CpuForm::kPortable;
};

// The test-name suffix of a form.
std::string CpuFormTestName(const ::testing::TestParamInfo<platform::CpuForm>& info);

}  // namespace bmptrace::testing

// Instantiates the tests of `fixture` (derived from InEachCpuForm) once for
// each form CpuFormsHere() lists.
#define BMPTRACE_IN_EACH_CPU_FORM(fixture)                                                             \
  INSTANTIATE_TEST_SUITE_P(CpuForms, fixture, ::testing::ValuesIn(::bmptrace::testing::CpuFormsHere()), \
                           ::bmptrace::testing::CpuFormTestName)
