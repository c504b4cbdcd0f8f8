// A picture read from standard input ("-"): only as much of the stream as a
// trace can use, and never the output's own file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmptrace::tool {

// How many bytes of a BMP stream whose first 54 bytes are `header` a trace
// can use: the headers, the palette or masks and the pixel rows the header
// declares. A header that the trace refuses by itself (an unsupported
// compression or depth, a width or height out of range, a picture too large
// for a BMP file or of more than `maxPixels` pixels when that is not 0)
// needs nothing after it.
std::uint64_t UsableStreamBytes(const unsigned char (&header)[54], std::uint64_t maxPixels);

// Reads standard input (in binary mode) into `bytes`: its first bytes, then,
// when they begin a BMP header, up to UsableStreamBytes of it, and no
// further. False with `reason` set when it cannot be read or its bytes do not
// fit in memory.
bool ReadStandardInput(std::uint64_t maxPixels, std::vector<unsigned char>& bytes, std::string& reason);

// Whether standard input is the file `path` names (through links, or as
// another hard link of it): tracing it into that file would replace the
// input.
bool StandardInputIs(const std::string& path);

}  // namespace bmptrace::tool
