// The characters that separate the folders of a path on this system.
#pragma once

namespace bmptrace::platform {

#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

}  // namespace bmptrace::platform
