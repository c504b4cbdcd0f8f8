// Traces many pictures into one folder, each under its own file name.
#pragma once

#include <string>
#include <vector>

#include "bmptrace.h"
#include "progress.h"

namespace bmptrace::tool {

// Creates `folder` when it is missing (not its parents), then traces every
// input into it. A file that fails is reported and the rest go on. Returns true
// when every input was traced.
bool TraceIntoFolder(bmptrace_tracer* tracer, const std::vector<const char*>& inputs, const char* folder,
                     ProgressLine& progress);

// The last component of `path`, without trailing slashes ("a/b.bmp/" -> "b.bmp").
std::string FileName(const char* path);

}  // namespace bmptrace::tool
