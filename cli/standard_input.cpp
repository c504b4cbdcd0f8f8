/*
 * Takes a picture from standard input in two steps: the 54 header bytes, then as many more as the
 * front end counts usable for that header and pixel limit. Both steps append to the caller's
 * buffer, which must start empty for the header test to hold. A separate check compares standard
 * input with an output path by file identity.
 */
#include "standard_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "bmptrace.h"
#include "export/front_end.h"

namespace bmptrace::tool {

namespace {

// Appends up to `wanted` bytes of standard input; false on a read error.
bool ReadInto(std::vector<unsigned char>& bytes, std::uint64_t wanted) {
  unsigned char piece[1 << 16];
  while (wanted > 0) {
    const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, sizeof piece));
    const std::size_t got = std::fread(piece, 1, asked, stdin);
    bytes.insert(bytes.end(), piece, piece + got);
    wanted -= got;
    // A short count means end of stream or a read error; ferror below tells them apart.
    if (got < asked) break;
  }
  return std::ferror(stdin) == 0;
}

}  // namespace

bool ReadStandardInput(std::uint64_t maxPixels, std::vector<unsigned char>& bytes, std::string& reason) {
  try {
    unsigned char header[54];
    bool read = ReadInto(bytes, sizeof header);
    // A shorter stream, or one without BM, is no failure here: its bytes are kept and true is
    // returned.
    if (read && bytes.size() == sizeof header && bytes[0] == 'B' && bytes[1] == 'M') {
      std::memcpy(header, bytes.data(), sizeof header);
      read = ReadInto(bytes, UsableStreamBytes(header, maxPixels) - sizeof header);
    }
    if (!read) {
      reason = std::string("cannot read (") + std::strerror(errno) + ")";
      return false;
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    reason = bmptrace_strerror(BMPTRACE_E_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

bool StandardInputIs(const std::string& path) {
#ifdef _WIN32
  static_cast<void>(path);
  return false;  // Windows refuses to replace a file that is open
#else
  struct stat input;
  struct stat output;
  // A pipe, or a path that does not exist yet, gives false.
  return fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && stat(path.c_str(), &output) == 0 &&
         input.st_dev == output.st_dev && input.st_ino == output.st_ino;
#endif
}

}  // namespace bmptrace::tool
