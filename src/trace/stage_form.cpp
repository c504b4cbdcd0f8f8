/*
 * Settles the process's default stage form from its environment.
 */
#include "trace/stage_form.h"

#include <cstdlib>
#include <cstring>

namespace bmptrace {

StageForm DefaultStageForm() {
  static const StageForm form = [] {
    const char* setting = std::getenv("BMPTRACE_STAGES");
    // Null, for an unset variable, must not reach strcmp; case counts, so "Reference" gives
    // kBuiltForm.
    return setting != nullptr && std::strcmp(setting, "reference") == 0 ? StageForm::kReference : kBuiltForm;
  }();
  return form;
}

}  // namespace bmptrace
