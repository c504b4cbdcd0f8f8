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

// Those of them in which the trace's stages (the smoothing, the edge sweep,
// the luminance) have a build of their own: all but SSSE3, under which they
// run their portable build, so that a suite of the stages alone would test
// the same code twice.
std::vector<platform::CpuForm> StageCpuFormsHere();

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

// The same for each form StageCpuFormsHere() lists.
#define BMPTRACE_IN_EACH_STAGE_CPU_FORM(fixture)                                                             \
  INSTANTIATE_TEST_SUITE_P(CpuForms, fixture, ::testing::ValuesIn(::bmptrace::testing::StageCpuFormsHere()), \
                           ::bmptrace::testing::CpuFormTestName)
