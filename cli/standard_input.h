// A picture read from standard input ("-"): only as much of the stream as a
// trace can use, and never the output's own file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmptrace::tool {

// Reads standard input (in binary mode) into `bytes`: its first bytes, then,
// when they begin a BMP header, up to UsableStreamBytes of it (the front end's), and no
// further. False with `reason` set when it cannot be read or its bytes do not
// fit in memory.
bool ReadStandardInput(std::uint64_t maxPixels, std::vector<unsigned char>& bytes, std::string& reason);

// Whether standard input is the file `path` names (through links, or as
// another hard link of it): tracing it into that file would replace the
// input.
bool StandardInputIs(const std::string& path);

}  // namespace bmptrace::tool
