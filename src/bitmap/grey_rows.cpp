#include "bitmap/grey_rows.h"

#include <cstring>

#include "platform/cpu_features.h"

#ifdef BMPTRACE_CPU_SSSE3_FORM
#include <immintrin.h>
#endif

namespace bmptrace {

bool DecodeGreyRow(RowDecoder decode, std::int32_t bitDepth, const std::uint8_t* bytes, std::uint64_t size,
                   std::uint64_t width, const ColorQuad* palette, const GreyReading& reading, std::uint8_t* cells) {
  if (bitDepth == 24 && reading.grey24 != nullptr) {
    if (3 * width > size) return false;
    reading.grey24(bytes, width, cells);
    return true;
  }
  ColorQuad colours[kGreyPiece];
  for (std::uint64_t x = 0; x < width; x += kGreyPiece) {
    const std::uint64_t count = width - x < kGreyPiece ? width - x : kGreyPiece;
    const std::uint64_t offset = x * static_cast<std::uint64_t>(bitDepth) / 8;
    // A row's decoder needs as many bytes for its last piece as for the row.
    if (!decode(bytes + offset, size - offset, colours, count, palette)) return false;
    reading.grey(colours, count, cells + x);
  }
  return true;
}

namespace {

// The greys of the `width` indices of `bits` bits (1 or 4) packed in
// `bytes`, the leftmost in the highest bits of a byte.
template <unsigned kBits>
void UnpackGreys(const std::uint8_t* bytes, std::uint64_t width, const std::uint8_t* greyOfIndex, std::uint8_t* cells) {
  constexpr unsigned kPerByte = 8u / kBits;
  constexpr unsigned kMask = (1u << kBits) - 1u;
  const std::uint64_t whole = width / kPerByte;
  for (std::uint64_t i = 0; i < whole; ++i) {
    const unsigned byte = bytes[i];
    for (unsigned k = 0; k < kPerByte; ++k) cells[i * kPerByte + k] = greyOfIndex[(byte >> (8u - kBits * (k + 1))) & kMask];
  }
  for (std::uint64_t x = whole * kPerByte; x < width; ++x) {
    const unsigned k = static_cast<unsigned>(x % kPerByte);
    cells[x] = greyOfIndex[(bytes[whole] >> (8u - kBits * (k + 1))) & kMask];
  }
}

// The indices of `width` greys packed `bits` (1 or 4) to a byte, the
// leftmost in the highest bits, the bits after the last 0.
template <unsigned kBits>
void PackIndices(const std::uint8_t* cells, std::uint64_t width, const std::uint8_t* greyIndex, std::uint8_t* bytes) {
  constexpr unsigned kPerByte = 8u / kBits;
  const std::uint64_t whole = width / kPerByte;
  for (std::uint64_t i = 0; i < whole; ++i) {
    unsigned byte = 0;
    for (unsigned k = 0; k < kPerByte; ++k) byte |= static_cast<unsigned>(greyIndex[cells[i * kPerByte + k]]) << (8u - kBits * (k + 1));
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
  if (whole * kPerByte < width) {
    unsigned byte = 0;
    for (std::uint64_t x = whole * kPerByte; x < width; ++x) {
      const unsigned k = static_cast<unsigned>(x % kPerByte);
      byte |= static_cast<unsigned>(greyIndex[cells[x]]) << (8u - kBits * (k + 1));
    }
    bytes[whole] = static_cast<std::uint8_t>(byte);
  }
}

}  // namespace

bool DecodeIndexedGreyRow(std::int32_t bitDepth, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t width,
                          const std::uint8_t* greyOfIndex, std::uint8_t* cells) {
  // As many bytes as the row's decoder asks for.
  const std::uint64_t perByte = 8u / static_cast<std::uint64_t>(bitDepth);
  if (width > perByte * size) return false;
  switch (bitDepth) {
    case 8:
      for (std::uint64_t x = 0; x < width; ++x) cells[x] = greyOfIndex[bytes[x]];
      break;
    case 4:
      UnpackGreys<4>(bytes, width, greyOfIndex, cells);
      break;
    default:
      UnpackGreys<1>(bytes, width, greyOfIndex, cells);
      break;
  }
  return true;
}

namespace {

// The first greys of a 24-bit row stored by the processor's form, which
// returns the first it left for the plain loop: none in the portable form;
// in the SSSE3 form sixteen at a time with three byte shuffles.
using GreyPacking = std::uint64_t (*)(const std::uint8_t* cells, std::uint64_t width, std::uint8_t* bytes);

std::uint64_t PackNone(const std::uint8_t*, std::uint64_t, std::uint8_t*) { return 0; }

#ifdef BMPTRACE_CPU_SSSE3_FORM
BMPTRACE_TARGET_SSSE3 std::uint64_t PackTripled(const std::uint8_t* cells, std::uint64_t width, std::uint8_t* bytes) {
  const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i greys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x));
    __m128i* out = reinterpret_cast<__m128i*>(bytes + 3 * x);
    _mm_storeu_si128(out, _mm_shuffle_epi8(greys, first));
    _mm_storeu_si128(out + 1, _mm_shuffle_epi8(greys, second));
    _mm_storeu_si128(out + 2, _mm_shuffle_epi8(greys, third));
  }
  return x;
}
#endif

GreyPacking SelectGreyPacking(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_SSSE3_FORM
  if (form >= platform::CpuForm::kSsse3) return PackTripled;
#endif
  static_cast<void>(form);
  return PackNone;
}

}  // namespace

void PackGreyRow(const std::uint8_t* cells, std::uint64_t width, std::int32_t bitDepth, const GreyCodes& codes,
                 std::uint8_t* bytes) {
  const std::uint8_t* greyIndex = codes.index;
  switch (bitDepth) {
    case 24: {
      // Blue, green and red of a grey are its level.
      for (std::uint64_t x = SelectGreyPacking(platform::ActiveCpuForm())(cells, width, bytes); x < width; ++x) {
        std::memset(bytes + 3 * x, cells[x], 3);
      }
      return;
    }
    case 32:
      // And alpha 0, as in a picture first made white.
      for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint8_t pixel[4] = {cells[x], cells[x], cells[x], 0};
        std::memcpy(bytes + 4 * x, pixel, 4);
      }
      return;
    case 16:
      for (std::uint64_t x = 0; x < width; ++x) std::memcpy(bytes + 2 * x, codes.value16 + 2 * cells[x], 2);
      return;
    case 8:
      for (std::uint64_t x = 0; x < width; ++x) bytes[x] = greyIndex[cells[x]];
      return;
    case 4:
      PackIndices<4>(cells, width, greyIndex, bytes);
      return;
    default:
      PackIndices<1>(cells, width, greyIndex, bytes);
      return;
  }
}

}  // namespace bmptrace
