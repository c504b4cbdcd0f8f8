// Path conversion on Windows: the narrow file names of the C runtime are in
// the active code page, so wide paths go through WideCharToMultiByte with
// CP_ACP.
#include <windows.h>

#include <cwchar>

#include "platform/text.h"

namespace bmptrace::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide characters are 16-bit units on Windows");

std::size_t WideLength(const char16_t* text) { return std::wcslen(reinterpret_cast<const wchar_t*>(text)); }

NarrowConversion WideToNarrow(const char16_t* source, char* destination, std::size_t capacity) {
  const auto* wide = reinterpret_cast<const wchar_t*>(source);
  // A character that the code page lacks would come out as '?' or as a
  // look-alike ("best fit"), which can name another file than the one meant:
  // such a path is refused. Where the active code page is UTF-8 the only
  // failure is a lone surrogate, which the conversion itself reports.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* lossy = utf8 ? nullptr : &usedDefault;

  // Measured first, so that nothing is written unless the whole path fits.
  const int needed = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, lossy);
  if (needed <= 0 || usedDefault) return NarrowConversion::kInvalid;
  if (static_cast<std::size_t>(needed) > capacity) return NarrowConversion::kTooLong;
  const int written = WideCharToMultiByte(CP_ACP, flags, wide, -1, destination, needed, nullptr, nullptr);
  if (written != needed) {
    destination[0] = '\0';
    return NarrowConversion::kInvalid;
  }
  return NarrowConversion::kDone;
}

}  // namespace bmptrace::platform
