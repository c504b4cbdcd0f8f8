#include "bitmap/grey_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_features.h"

#ifdef BMPTRACE_CPU_SSSE3_FORM
#include <immintrin.h>
#endif

namespace bmptrace {

bool DecodeGreyRow(RowDecoder decode, std::int32_t bitDepth, const std::uint8_t* bytes, std::uint64_t size,
                   std::uint64_t width, const ColorQuad* palette, const RowSink& reading, std::uint8_t* cells) {
  if (bitDepth == 24 && reading.grey24 != nullptr) {
    if (3 * width > size) return false;
    reading.grey24(bytes, width, cells);
    return true;
  }
  if (bitDepth == 32 && reading.grey32 != nullptr) {
    if (4 * width > size) return false;
    reading.grey32(bytes, width, cells);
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

// to[i] = table[from[i]] for `count` bytes, eight at a time gathered on the
// stack and stored with one copy. The three never overlap, which lets the
// compiler take the bytes in any order.
void LookUpBytes(const std::uint8_t* __restrict from, std::uint64_t count, const std::uint8_t* __restrict table,
                 std::uint8_t* __restrict to) {
  std::uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint8_t eight[8];
    for (int k = 0; k < 8; ++k) eight[k] = table[from[i + k]];
    std::memcpy(to + i, eight, sizeof eight);
  }
  for (; i < count; ++i) to[i] = table[from[i]];
}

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
      LookUpBytes(bytes, width, greyOfIndex, cells);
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

// The first greys of a 24- or 32-bit row stored by the processor's form,
// which returns the first it left for the plain loop: none in the portable
// form; in the SSSE3 form sixteen at a time, in the AVX2 form 32, with a
// byte shuffle for each vector stored.
using GreyPacking = std::uint64_t (*)(const std::uint8_t* cells, std::uint64_t width, std::uint8_t* bytes);

std::uint64_t PackNone(const std::uint8_t*, std::uint64_t, std::uint8_t*) { return 0; }

#ifdef BMPTRACE_CPU_SSSE3_FORM
// The shuffles of sixteen greys into the 48 bytes that store them at 24
// bits, each grey three times, in three pieces; and into the 64 at 32 bits,
// each grey three times and a 0, in four pieces, piece p holding greys 4 p
// .. 4 p + 3.
constexpr std::int8_t kTripledPieces[3][16] = {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
                                               {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
                                               {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
constexpr std::int8_t kQuadrupledPieces[4][16] = {{0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1},
                                                  {4, 4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1},
                                                  {8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1},
                                                  {12, 12, 12, -1, 13, 13, 13, -1, 14, 14, 14, -1, 15, 15, 15, -1}};

// Piece `piece` of the shuffles for greys of kBytes bytes (3 or 4).
template <int kBytes>
inline __m128i StoredPiece(int piece) {
  const std::int8_t* shuffle = kBytes == 3 ? kTripledPieces[piece] : kQuadrupledPieces[piece];
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle));
}

template <int kBytes>
BMPTRACE_TARGET_SSSE3 std::uint64_t PackPieces(const std::uint8_t* cells, std::uint64_t width, std::uint8_t* bytes) {
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i greys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x));
    __m128i* out = reinterpret_cast<__m128i*>(bytes + kBytes * x);
    for (int piece = 0; piece < kBytes; ++piece) {
      _mm_storeu_si128(out + piece, _mm_shuffle_epi8(greys, StoredPiece<kBytes>(piece)));
    }
  }
  return x;
}
#endif

#ifdef BMPTRACE_CPU_AVX2_FORM
// The same 32 greys at a time: each half of a vector stored is the piece of
// the SSSE3 form from the greys of the half loaded into both.
BMPTRACE_TARGET_AVX2 std::uint64_t PackTripledAvx2(const std::uint8_t* cells, std::uint64_t width, std::uint8_t* bytes) {
  // Bytes 0 .. 47 of the 96 are the three pieces of greys 0 .. 15, bytes 48
  // .. 95 those of greys 16 .. 31.
  const __m256i firstSecond = _mm256_setr_m128i(StoredPiece<3>(0), StoredPiece<3>(1));
  const __m256i thirdFirst = _mm256_setr_m128i(StoredPiece<3>(2), StoredPiece<3>(0));
  const __m256i secondThird = _mm256_setr_m128i(StoredPiece<3>(1), StoredPiece<3>(2));
  std::uint64_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const auto* in = reinterpret_cast<const __m128i*>(cells + x);
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(in));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(in + 1));
    const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i* out = reinterpret_cast<__m256i*>(bytes + 3 * x);
    _mm256_storeu_si256(out, _mm256_shuffle_epi8(low, firstSecond));
    _mm256_storeu_si256(out + 1, _mm256_shuffle_epi8(both, thirdFirst));
    _mm256_storeu_si256(out + 2, _mm256_shuffle_epi8(high, secondThird));
  }
  return x;
}

BMPTRACE_TARGET_AVX2 std::uint64_t PackQuadrupledAvx2(const std::uint8_t* cells, std::uint64_t width,
                                                     std::uint8_t* bytes) {
  // Vector p holds greys 8 p .. 8 p + 7: two pieces of the SSSE3 form.
  const __m256i lowerEight = _mm256_setr_m128i(StoredPiece<4>(0), StoredPiece<4>(1));
  const __m256i upperEight = _mm256_setr_m128i(StoredPiece<4>(2), StoredPiece<4>(3));
  std::uint64_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const auto* in = reinterpret_cast<const __m128i*>(cells + x);
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(in));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(in + 1));
    __m256i* out = reinterpret_cast<__m256i*>(bytes + 4 * x);
    _mm256_storeu_si256(out, _mm256_shuffle_epi8(low, lowerEight));
    _mm256_storeu_si256(out + 1, _mm256_shuffle_epi8(low, upperEight));
    _mm256_storeu_si256(out + 2, _mm256_shuffle_epi8(high, lowerEight));
    _mm256_storeu_si256(out + 3, _mm256_shuffle_epi8(high, upperEight));
  }
  return x;
}
#endif

#ifdef BMPTRACE_CPU_AVX2_FORM
// The stored bytes of grey pixels of kBytes bytes (3 or 4) as 32-byte
// blocks on the lines of the destination, each stored past the cache: a
// block is 32 bytes of the row from some byte offset o, and byte i of it
// the grey of pixel (o + i) / kBytes (alpha 0 where (o + i) % 4 is 3 at 32
// bits). All the greys of a block lie among the 16 from pixel o / kBytes,
// which one load puts into both halves of a vector; one byte shuffle, by
// the phase o % kBytes of the block, makes the block. kStreamShuffles[k][p]:
// the shuffle of phase p, for 3 bytes (k = 0) and 4 (k = 1).
struct StreamShuffles {
  std::int8_t bytes[2][4][32];
  constexpr StreamShuffles() : bytes() {
    for (int k = 0; k < 2; ++k) {
      const int size = 3 + k;
      for (int phase = 0; phase < size; ++phase) {
        for (int i = 0; i < 32; ++i) {
          const int at = phase + i;
          // Each half of the vector shuffles its own copy of the 16 greys.
          bytes[k][phase][i] = size == 4 && at % 4 == 3 ? -1 : static_cast<std::int8_t>(at / size);
        }
      }
    }
  }
};
constexpr StreamShuffles kStreamShuffles;

// Byte j of the stored row, for the bytes around the blocks.
template <int kBytes>
inline std::uint8_t StoredGreyByte(const std::uint8_t* cells, std::uint64_t j) {
  return kBytes == 4 && j % 4 == 3 ? 0 : cells[j / kBytes];
}

template <int kBytes>
BMPTRACE_TARGET_AVX2 void StreamPackedAvx2(const std::uint8_t* cells, std::uint64_t width, std::uint8_t* bytes) {
  const std::uint64_t size = kBytes * width;
  // Bytes up to the first line of 32, then groups of kBytes blocks, 32
  // greys, while their greys lie in the row, then the rest. Block m of
  // every group has the same phase and starts the same number of greys
  // after the group's first.
  std::uint64_t j = std::min<std::uint64_t>(size, (32 - reinterpret_cast<std::uintptr_t>(bytes) % 32) % 32);
  for (std::uint64_t i = 0; i < j; ++i) bytes[i] = StoredGreyByte<kBytes>(cells, i);
  __m256i shuffles[kBytes];
  std::uint64_t after[kBytes];
  for (int m = 0; m < kBytes; ++m) {
    const std::uint64_t at = j + 32 * static_cast<std::uint64_t>(m);
    shuffles[m] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStreamShuffles.bytes[kBytes - 3][at % kBytes]));
    after[m] = at / kBytes - j / kBytes;
  }
  // A group's last block reads 16 greys from grey after[kBytes - 1] of it.
  for (std::uint64_t g = j / kBytes; j + 32 * kBytes <= size && g + after[kBytes - 1] + 16 <= width;
       j += 32 * kBytes, g += 32) {
    auto* out = reinterpret_cast<__m256i*>(bytes + j);
    for (int m = 0; m < kBytes; ++m) {
      const __m256i sixteen = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + g + after[m])));
      _mm256_stream_si256(out + m, _mm256_shuffle_epi8(sixteen, shuffles[m]));
    }
  }
  for (; j < size; ++j) bytes[j] = StoredGreyByte<kBytes>(cells, j);
  _mm_sfence();  // the streamed blocks are in memory before anyone is told the row is done
}
#endif

GreyPacking SelectGreyPacking(platform::CpuForm form, std::int32_t bitDepth) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (form == platform::CpuForm::kAvx2) return bitDepth == 24 ? PackTripledAvx2 : PackQuadrupledAvx2;
#endif
#ifdef BMPTRACE_CPU_SSSE3_FORM
  if (form >= platform::CpuForm::kSsse3) return bitDepth == 24 ? PackPieces<3> : PackPieces<4>;
#endif
  static_cast<void>(form);
  static_cast<void>(bitDepth);
  return PackNone;
}

// The stored greys after the first `from` of a row: the picture's rows and
// the stored row never overlap, which lets the compiler take several greys
// at once.
void PackTripledFrom(const std::uint8_t* __restrict cells, std::uint64_t from, std::uint64_t width,
                     std::uint8_t* __restrict bytes) {
  // Blue, green and red of a grey are its level.
  for (std::uint64_t x = from; x < width; ++x) {
    for (int i = 0; i < 3; ++i) bytes[3 * x + i] = cells[x];
  }
}

void PackQuadrupledFrom(const std::uint8_t* __restrict cells, std::uint64_t from, std::uint64_t width,
                        std::uint8_t* __restrict bytes) {
  // And alpha 0, as in a picture first made white.
  for (std::uint64_t x = from; x < width; ++x) {
    for (int i = 0; i < 3; ++i) bytes[4 * x + i] = cells[x];
    bytes[4 * x + 3] = 0;
  }
}

}  // namespace

void PackGreyRow(const std::uint8_t* cells, std::uint64_t width, std::int32_t bitDepth, const GreyCodes& codes,
                 std::uint8_t* bytes) {
  const std::uint8_t* greyIndex = codes.index;
  switch (bitDepth) {
    case 24:
      PackTripledFrom(cells, SelectGreyPacking(platform::ActiveCpuForm(), 24)(cells, width, bytes), width, bytes);
      return;
    case 32:
      PackQuadrupledFrom(cells, SelectGreyPacking(platform::ActiveCpuForm(), 32)(cells, width, bytes), width, bytes);
      return;
    case 16:
      EncodeGreys16(cells, width, bytes);
      return;
    case 8:
      LookUpBytes(cells, width, greyIndex, bytes);
      return;
    case 4:
      PackIndices<4>(cells, width, greyIndex, bytes);
      return;
    default:
      PackIndices<1>(cells, width, greyIndex, bytes);
      return;
  }
}

void StreamGreyRow(const std::uint8_t* cells, std::uint64_t width, std::int32_t bitDepth, const GreyCodes& codes,
                   std::uint8_t* bytes) {
#ifdef BMPTRACE_CPU_AVX2_FORM
  if (platform::ActiveCpuForm() == platform::CpuForm::kAvx2 && (bitDepth == 24 || bitDepth == 32)) {
    if (bitDepth == 24) {
      StreamPackedAvx2<3>(cells, width, bytes);
    } else {
      StreamPackedAvx2<4>(cells, width, bytes);
    }
    return;
  }
#endif
  PackGreyRow(cells, width, bitDepth, codes, bytes);
}

}  // namespace bmptrace
