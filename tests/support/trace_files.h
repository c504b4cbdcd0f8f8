// Helpers for whole traces: wide paths for BMPTrace and decoded outputs.
#pragma once

#include <string>

#include "bitmap/bitmap_image.h"
#include "bmptrace.h"
#include "trace/trace_state.h"

namespace bmptrace::testing {

// A path as BMPTrace takes it: UTF-16 units (wchar_t on Windows).
using WidePath = std::basic_string<BMPTraceChar>;

// The UTF-16 form of a UTF-8 path.
WidePath Wide(const std::string& utf8);

// A path as the tracer interface takes it: the UTF-8 path itself, or its
// UTF-16 form on Windows.
using ApiPathString = std::basic_string<bmptrace_path_char>;
ApiPathString ApiPath(const std::string& utf8);

// One whole trace by path, on a state of its own.
Failure TraceFile(const std::string& input, const std::string& output, StageForm form = DefaultStageForm());

// Loads a BMP file that the test expects to be readable.
void LoadOrFail(BitmapImage& image, const std::string& path);

}  // namespace bmptrace::testing
