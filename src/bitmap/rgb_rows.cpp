// Row codecs of the direct-colour depths: 24 bits (blue, green, red) and
// 32 bits (blue, green, red, alpha).
#include <cstring>

#include "bitmap/row_codecs.h"

#include "platform/cpu_features.h"

#ifdef BMPTRACE_CPU_SSSE3_FORM
#include <immintrin.h>
#endif

namespace bmptrace {

namespace {

// The first pixels of a 24-bit row moved by the processor's form, which
// returns the first pixel it left for the plain loops below: none in the
// portable form; in the SSSE3 form four pixels at a time with one byte
// shuffle.
using RowWidening = std::int32_t (*)(const std::uint8_t* in, ColorQuad* out, std::int32_t count);
using RowNarrowing = std::int32_t (*)(const ColorQuad* in, std::uint8_t* out, std::int32_t count);

std::int32_t WidenNone(const std::uint8_t*, ColorQuad*, std::int32_t) { return 0; }
std::int32_t NarrowNone(const ColorQuad*, std::uint8_t*, std::int32_t) { return 0; }

#ifdef BMPTRACE_CPU_SSSE3_FORM
// Both shuffles stop six pixels before the row's end: a 16-byte load or store
// at pixel x reaches byte 3x + 15, inside the row's 3 × count bytes.

// Widens pixels 0, 1, ... of a stored row to ColorQuads with alpha 0.
BMPTRACE_TARGET_SSSE3 std::int32_t WidenShuffled(const std::uint8_t* in, ColorQuad* out, std::int32_t count) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  std::int32_t x = 0;
  for (; x + 6 <= count; x += 4) {
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * static_cast<std::uint64_t>(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(stored, spread));
  }
  return x;
}

// Narrows ColorQuads to stored pixels; each store's last four bytes are
// overwritten by the next pixels.
BMPTRACE_TARGET_SSSE3 std::int32_t NarrowShuffled(const ColorQuad* in, std::uint8_t* out, std::int32_t count) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::int32_t x = 0;
  for (; x + 6 <= count; x += 4) {
    const __m128i quads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<std::uint64_t>(x)), _mm_shuffle_epi8(quads, pack));
  }
  return x;
}
#endif

RowWidening SelectWidening(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_SSSE3_FORM
  if (form >= platform::CpuForm::kSsse3) return WidenShuffled;
#endif
  static_cast<void>(form);
  return WidenNone;
}

RowNarrowing SelectNarrowing(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_SSSE3_FORM
  if (form >= platform::CpuForm::kSsse3) return NarrowShuffled;
#endif
  static_cast<void>(form);
  return NarrowNone;
}

}  // namespace

bool DecodeRow24(const std::uint8_t* buffer, std::uint64_t bufferSize, ColorQuad* pixels, std::uint64_t width,
                 const ColorQuad*) {
  if (3 * width > bufferSize) return false;
  const std::int32_t count = static_cast<std::int32_t>(width);
  std::int32_t x = SelectWidening(platform::ActiveCpuForm())(buffer, pixels, count);
  // Four bytes at a time, the fourth (the next pixel's blue) replaced by the
  // alpha 0 of a 24-bit pixel; the last pixel's three bytes alone, as the row
  // may end right after them.
  for (; x + 1 < count; ++x) {
    ColorQuad pixel;
    std::memcpy(&pixel, buffer + 3 * static_cast<std::uint64_t>(x), 4);
    pixel.alpha = 0;
    pixels[x] = pixel;
  }
  const std::uint8_t* last = buffer + 3 * static_cast<std::uint64_t>(count - 1);
  pixels[count - 1] = ColorQuad{last[0], last[1], last[2], 0};
  return true;
}

bool DecodeRow32(const std::uint8_t* buffer, std::uint64_t bufferSize, ColorQuad* pixels, std::uint64_t width,
                 const ColorQuad*) {
  if (4 * width > bufferSize) return false;
  // A stored pixel is a ColorQuad's four bytes in order.
  std::memcpy(pixels, buffer, 4 * static_cast<std::size_t>(width));
  return true;
}

bool EncodeRow24(const ColorQuad* pixels, std::uint64_t width, PaletteSearch&, std::uint8_t* buffer,
                 std::uint64_t bufferSize) {
  if (3 * width > bufferSize) return false;
  const std::int32_t count = static_cast<std::int32_t>(width);
  std::int32_t x = SelectNarrowing(platform::ActiveCpuForm())(pixels, buffer, count);
  // All four bytes of each pixel, blue, green, red and alpha, and the next
  // pixel's blue replaces the alpha; the last pixel gets its three alone.
  for (; x + 1 < count; ++x) std::memcpy(buffer + 3 * static_cast<std::uint64_t>(x), &pixels[x], 4);
  std::uint8_t* last = buffer + 3 * static_cast<std::uint64_t>(count - 1);
  last[0] = pixels[count - 1].blue;
  last[1] = pixels[count - 1].green;
  last[2] = pixels[count - 1].red;
  return true;
}

bool EncodeRow32(const ColorQuad* pixels, std::uint64_t width, PaletteSearch&, std::uint8_t* buffer,
                 std::uint64_t bufferSize) {
  if (4 * width > bufferSize) return false;
  std::memcpy(buffer, pixels, 4 * static_cast<std::size_t>(width));
  return true;
}

}  // namespace bmptrace
