// 16-bit pixels: read through the file's channel masks (or the 5-5-5
// defaults), written as 5-6-5, in chunks of the file's bytes that need not
// hold whole rows.
#include <algorithm>
#include <cstring>

#include "bitmap/row_codecs.h"
#include "bitmap/grey_rows.h"
#include "bitmap/bmp_headers.h"
#include "bitmap/row_band.h"
#include "bitmap/safe_read.h"

namespace bmptrace {

namespace {

constexpr ChannelMasks kDefaultMasks{0x7C00, 0x03E0, 0x001F, 10, 5, 0};

// The number of single right shifts that bring `mask` down to 31 or less.
int ShiftCount(std::uint16_t mask) {
  int shift = 0;
  while (mask > 31) {
    mask = static_cast<std::uint16_t>(mask >> 1);
    ++shift;
  }
  return shift;
}

// Each channel's stored value is at most 31; times 8 it is at most 248.
std::uint8_t Channel(std::uint32_t value, std::uint32_t mask, int shift) {
  return static_cast<std::uint8_t>(8 * ((value & mask) >> shift));
}

std::uint64_t RowPadding16(std::int32_t width) { return (4 - (2 * static_cast<std::uint64_t>(width)) % 4) % 4; }

ColorQuad Color16(std::uint32_t value, const ChannelMasks& masks) {
  return ColorQuad{Channel(value, masks.blue, masks.blueShift), Channel(value, masks.green, masks.greenShift),
                   Channel(value, masks.red, masks.redShift), 0};
}

// The colours of `count` stored values, each channel in the same few 32-bit
// steps for every value, and on a little-endian host each colour stored as
// one 32-bit word: the compiler then takes several values at once.
void DecodeValues16(const std::uint8_t* bytes, std::uint64_t count, const ChannelMasks& masks, ColorQuad* out) {
  const std::uint32_t red = masks.red, green = masks.green, blue = masks.blue;
  const std::uint32_t redShift = static_cast<std::uint32_t>(masks.redShift);
  const std::uint32_t greenShift = static_cast<std::uint32_t>(masks.greenShift);
  const std::uint32_t blueShift = static_cast<std::uint32_t>(masks.blueShift);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t value = bytes[2 * i] | static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8;
    const std::uint32_t b = 8 * ((value & blue) >> blueShift);
    const std::uint32_t g = 8 * ((value & green) >> greenShift);
    const std::uint32_t r = 8 * ((value & red) >> redShift);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint32_t word = b | g << 8 | r << 16;
    std::memcpy(out + i, &word, sizeof word);
#else
    out[i] = ColorQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r), 0};
#endif
  }
}

// A colour's 5-6-5 value.
inline unsigned Value565(unsigned red, unsigned green, unsigned blue) {
  return 2048u * (red >> 3) + 32u * (green >> 2) + (blue >> 3);
}

// The 5-6-5 values of `count` pixels, little-endian. The picture and the
// buffer never overlap, which lets the compiler take several pixels at once.
void EncodeValues16(const ColorQuad* __restrict pixels, std::uint64_t count, std::uint8_t* __restrict bytes) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const ColorQuad& pixel = pixels[i];
    const unsigned value = Value565(pixel.red, pixel.green, pixel.blue);
    bytes[2 * i] = static_cast<std::uint8_t>(value);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

}  // namespace

ChannelMasks ReadMasks16(platform::File* file, bool masksPresent) {
  ChannelMasks masks = kDefaultMasks;
  if (masksPresent) {
    // Each mask is 2 bytes followed by 2 ignored ones. A mask that the end of
    // the file cuts off keeps its default (a lone byte replaces its low byte).
    std::uint16_t ignored = 0;
    (void)ReadField(file, masks.red);
    (void)ReadField(file, ignored);
    (void)ReadField(file, masks.green);
    (void)ReadField(file, ignored);
    (void)ReadField(file, masks.blue);
    (void)ReadField(file, ignored);
  }
  masks.redShift = ShiftCount(masks.red);
  masks.greenShift = ShiftCount(masks.green);
  masks.blueShift = ShiftCount(masks.blue);
  return masks;
}

namespace {

// Walks the pixel data, one stream of values and row padding read in
// chunks, row by row from the bottom: `sink` takes each run of whole values
// of a row (Values), the rest of a row that the file's end cuts off, set to
// the last value read (Rest), and the end of each row (Done). Where the file
// ends, the pixels after it take the last value read (a lone last byte
// replaces only its low byte), and a file without pixel data gives value 0.
// `value` is the last value read before the file's position.
// The chunks go through `chunk`, `chunkBytes` long (at least 2).
// With `from`, the chunks are read at their places in the file from offset
// *from on (ReadFileAt), and *from moves on with them.
template <typename Sink>
void WalkRows16(platform::File* file, std::int32_t width, std::int32_t height, Sink& sink, std::uint8_t* chunk,
                std::size_t chunkBytes, std::uint16_t value = 0, std::uint64_t* from = nullptr) {
  const std::uint64_t padding = RowPadding16(width);
  std::size_t have = 0;  // bytes in the chunk
  std::size_t at = 0;    // the first of them not yet used
  bool ended = platform::AtEndOfFile(file);
  // Moves the unused bytes to the front and reads more behind them, until
  // the file has ended.
  auto refill = [&] {
    const std::size_t kept = have - at;
    std::memmove(chunk, chunk + at, kept);
    have = kept;
    at = 0;
    if (ended) return;
    const std::size_t want = chunkBytes - kept;
    std::size_t got = 0;
    if (from != nullptr) {
      got = platform::ReadFileAt(file, chunk + kept, want, *from);
      *from += got;
    } else {
      got = platform::ReadFile(chunk + kept, 1, want, file);
    }
    have += got;
    ended = got < want;
  };
  for (std::int32_t y = height - 1; y >= 0; --y) {
    std::int32_t x = 0;
    while (x < width) {
      if (have - at < 2) refill();
      const std::uint64_t whole = std::min<std::uint64_t>((have - at) / 2, static_cast<std::uint64_t>(width - x));
      if (whole == 0) break;
      sink.Values(y, x, chunk + at, whole);
      at += static_cast<std::size_t>(2 * whole);
      value = static_cast<std::uint16_t>(chunk[at - 2] | chunk[at - 1] << 8);
      x += static_cast<std::int32_t>(whole);
    }
    if (x < width) {
      // The file has ended.
      if (have - at == 1) value = static_cast<std::uint16_t>((value & 0xFF00u) | chunk[at++]);
      sink.Rest(y, x, value);
      sink.Done(y);
      continue;
    }
    for (std::uint64_t skipped = 0; skipped < padding;) {
      if (at == have) refill();
      if (at == have) break;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(padding - skipped, have - at));
      at += piece;
      skipped += piece;
    }
    sink.Done(y);
  }
}

// Rows of colours through the masks.
struct ColourSink {
  const ChannelMasks& masks;
  const RowSink& rows;
  std::int32_t width;
  void (*rowDone)(void* context, std::int32_t y, const ColorQuad* row);
  void* context;
  ColorQuad* Row(std::int32_t y) const { return rows.Colours(y); }
  void Values(std::int32_t y, std::int32_t x, const std::uint8_t* bytes, std::uint64_t count) {
    DecodeValues16(bytes, count, masks, Row(y) + x);
  }
  void Rest(std::int32_t y, std::int32_t x, std::uint16_t value) {
    const ColorQuad last = Color16(value, masks);
    for (ColorQuad* pixels = Row(y); x < width; ++x) pixels[x] = last;
  }
  void Done(std::int32_t y) {
    if (rowDone != nullptr) rowDone(context, y, Row(y));
  }
};

// Rows of greys, each value looked up.
struct GreySink {
  const std::uint8_t* greys;
  const RowSink& rows;
  std::int32_t width;
  void Values(std::int32_t y, std::int32_t x, const std::uint8_t* bytes, std::uint64_t count) {
    LookUpGreys16(bytes, count, greys, rows.Cells(y) + x);
  }
  void Rest(std::int32_t y, std::int32_t x, std::uint16_t value) {
    std::memset(rows.Cells(y) + x, greys[value], static_cast<std::size_t>(width - x));
  }
  void Done(std::int32_t) {}
};

}  // namespace

void ReadRows16(platform::File* file, const ChannelMasks& masks, const RowSink& rows, std::int32_t width,
                std::int32_t height, void (*rowDone)(void* context, std::int32_t y, const ColorQuad* row),
                void* context) {
  ColourSink sink{masks, rows, width, rowDone, context};
  std::uint8_t chunk[kStackBandBytes];
  WalkRows16(file, width, height, sink, chunk, sizeof chunk);
}

void GreysOfValues16(const ChannelMasks& masks, GreyOf grey, std::uint8_t* greys) {
  ColorQuad colours[kGreyPiece];
  for (std::uint32_t first = 0; first < kValues16; first += kGreyPiece) {
    for (std::uint32_t v = 0; v < kGreyPiece; ++v) colours[v] = Color16(first + v, masks);
    grey(colours, kGreyPiece, greys + first);
  }
}

void LookUpGreys16(const std::uint8_t* bytes, std::uint64_t count, const std::uint8_t* greys, std::uint8_t* cells) {
  std::uint64_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Four values from each 8-byte load, and eight greys to each store.
  for (; i + 8 <= count; i += 8) {
    std::uint64_t low, high;
    std::memcpy(&low, bytes + 2 * i, sizeof low);
    std::memcpy(&high, bytes + 2 * i + 8, sizeof high);
    std::uint64_t eight = 0;
    for (int k = 0; k < 4; ++k) {
      eight |= std::uint64_t{greys[(low >> 16 * k) & 0xFFFF]} << 8 * k;
      eight |= std::uint64_t{greys[(high >> 16 * k) & 0xFFFF]} << (8 * k + 32);
    }
    std::memcpy(cells + i, &eight, sizeof eight);
  }
#endif
  for (; i < count; ++i) cells[i] = greys[bytes[2 * i] | bytes[2 * i + 1] << 8];
}

void ReadGreyRows16(platform::File* file, const std::uint8_t* greys, const RowSink& rows, std::int32_t width,
                    std::int32_t height, std::uint16_t value, std::uint64_t* from, std::uint8_t* chunk,
                    std::size_t chunkBytes) {
  GreySink sink{greys, rows, width};
  WalkRows16(file, width, height, sink, chunk, chunkBytes, value, from);
}

void PutMasks565(BandWriter& out) {
  const std::uint8_t masks[kMaskBlockBytes] = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0x00, 0, 0};
  out.Put(masks, sizeof masks);
}

void WriteRows16(BandWriter& out, const ColorQuad* grid, std::int32_t width, std::int32_t height,
                 std::uint64_t pitch) {
  PutMasks565(out);
  const std::uint64_t padding = RowPadding16(width);
  const std::uint8_t zeros[4] = {0, 0, 0, 0};
  for (std::int32_t y = height - 1; y >= 0 && out.complete(); --y) {
    const ColorQuad* pixels = grid + static_cast<std::uint64_t>(y) * pitch;
    for (std::int32_t x = 0; x < width;) {
      std::uint8_t* bytes = out.Space(2);
      const std::uint64_t count = std::min<std::uint64_t>(out.Room() / 2, static_cast<std::uint64_t>(width - x));
      EncodeValues16(pixels + x, count, bytes);
      out.Commit(2 * count);
      x += static_cast<std::int32_t>(count);
    }
    out.Put(zeros, padding);
  }
}

// In whole numbers with no table, which the compiler takes many greys at a
// time.
void EncodeGreys16(const std::uint8_t* __restrict cells, std::uint64_t count, std::uint8_t* __restrict bytes) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned value = Value565(cells[i], cells[i], cells[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

}  // namespace bmptrace
