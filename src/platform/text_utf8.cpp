#include "platform/text.h"

#include <cstdint>

namespace bmptrace::platform {

namespace {

// Decodes the code point that starts at `text[i]`; returns the number of UTF-16
// units it takes (1 or 2), or 0 for a lone surrogate.
std::size_t DecodeUtf16(const char16_t* text, std::size_t i, std::uint32_t& codePoint) {
  const std::uint32_t unit = text[i];
  if (unit < 0xD800 || unit > 0xDFFF) {
    codePoint = unit;
    return 1;
  }
  if (unit >= 0xDC00) return 0;  // a low surrogate with no high one before it
  const std::uint32_t next = text[i + 1];  // the terminator at worst
  if (next < 0xDC00 || next > 0xDFFF) return 0;
  codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
  return 2;
}

std::size_t Utf8Length(std::uint32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

}  // namespace

#ifndef _WIN32
std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

NarrowConversion WideToNarrow(const char16_t* source, char* destination, std::size_t capacity) {
  return WideToUtf8(source, destination, capacity);
}
#endif

NarrowConversion WideToUtf8(const char16_t* source, char* destination, std::size_t capacity) {
  // First pass: validate and measure, so that nothing is written unless the
  // whole path fits.
  std::size_t needed = 1;
  for (std::size_t i = 0; source[i] != 0;) {
    std::uint32_t codePoint = 0;
    const std::size_t units = DecodeUtf16(source, i, codePoint);
    if (units == 0) return NarrowConversion::kInvalid;
    needed += Utf8Length(codePoint);
    i += units;
  }
  if (needed > capacity) return NarrowConversion::kTooLong;

  std::size_t out = 0;
  for (std::size_t i = 0; source[i] != 0;) {
    std::uint32_t c = 0;
    i += DecodeUtf16(source, i, c);
    const std::size_t length = Utf8Length(c);
    if (length == 1) {
      destination[out++] = static_cast<char>(c);
    } else {
      static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
      for (std::size_t k = length; k-- > 1;) {
        destination[out + k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
      }
      destination[out] = static_cast<char>(kLead[length] | c);
      out += length;
    }
  }
  destination[out] = '\0';
  return NarrowConversion::kDone;
}

}  // namespace bmptrace::platform
