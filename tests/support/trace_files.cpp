/*
 * Converts UTF-8 test paths to the forms the interfaces take, and traces or loads files by their
 * UTF-8 paths.
 */
#include "support/trace_files.h"

#include <gtest/gtest.h>

#include "export/front_end.h"

namespace bmptrace::testing {

// Expects well-formed UTF-8: the lead byte alone decides how many bytes follow, and they are read
// without a check.
WidePath Wide(const std::string& utf8) {
  WidePath out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    std::uint32_t c = lead;
    int extra = 0;
    if (lead >= 0xF0) {
      c = lead & 0x07;
      extra = 3;
    } else if (lead >= 0xE0) {
      c = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xC0) {
      c = lead & 0x1F;
      extra = 1;
    }
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    if (c >= 0x10000) {
      // Above 0xFFFF a surrogate pair is needed: F0 9F 98 80 decodes to 0x1F600, less 0x10000 is
      // 0xF600, giving 0xD83D and 0xDE00.
      out += static_cast<BMPTraceChar>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<BMPTraceChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<BMPTraceChar>(c);
    }
  }
  return out;
}

ApiPathString ApiPath(const std::string& utf8) {
#ifdef _WIN32
  const WidePath wide = Wide(utf8);
  return ApiPathString(wide.begin(), wide.end());
#else
  return utf8;
#endif
}

Failure TraceFile(const std::string& input, const std::string& output, StageForm form) {
  PictureSource source;
  source.path = input.c_str();
  return TraceIntoFile(TraceSettings{}, source, output.c_str(), form);
}

void LoadOrFail(BitmapImage& image, const std::string& path) {
  const Failure failure = image.LoadFromFile(path.c_str());
  // A failed ASSERT_TRUE returns from this function only, so the calling test runs on unless it
  // checks for the failure.
  ASSERT_TRUE(failure.ok()) << path << ": problem " << int(failure.problem);
}

}  // namespace bmptrace::testing
