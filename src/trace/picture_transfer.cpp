#include "trace/picture_transfer.h"

#include "trace/cell_vectors.h"
#include "trace/luminance.h"
#include "trace/trace_state.h"

namespace bmptrace {

void FillIntensityReference(const BitmapImage& image) {
  TraceState& state = traceState;
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) {
      state.intensity.At(x, y) = Luminance(image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
    }
  }
}

void FillIntensityFast(const BitmapImage& image) {
  // The three products of each byte value, the very doubles that the literal
  // sum forms.
  double green[256];
  double red[256];
  double blue[256];
  for (int v = 0; v < 256; ++v) {
    green[v] = kGreenWeight * static_cast<double>(v);
    red[v] = kRedWeight * static_cast<double>(v);
    blue[v] = kBlueWeight * static_cast<double>(v);
  }
  TraceState& state = traceState;
  for (std::uint32_t y = 0; y < state.height; ++y) {
    const ColorQuad* pixels = image.Row(static_cast<std::int32_t>(y));
    std::int32_t* cells = state.intensity.Row(y);
    std::uint32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four pixels at a time: their bytes as four 32-bit words, blue lowest;
    // the same products and sums in vector lanes.
    for (; x + 4 <= state.width; x += 4) {
      const Ints4 quads = LoadCells<Ints4>(pixels + x);
      const Doubles4 g = __builtin_convertvector((quads >> 8) & 0xFF, Doubles4);
      const Doubles4 r = __builtin_convertvector((quads >> 16) & 0xFF, Doubles4);
      const Doubles4 b = __builtin_convertvector(quads & 0xFF, Doubles4);
      const Doubles4 sum = (kGreenWeight * g + kRedWeight * r) + kBlueWeight * b;
      StoreCells(cells + x, __builtin_convertvector(sum, Ints4));
    }
#endif
    for (; x < state.width; ++x) {
      // The sum is never negative, so truncation is the floor.
      cells[x] = static_cast<std::int32_t>((green[pixels[x].green] + red[pixels[x].red]) + blue[pixels[x].blue]);
    }
  }
}

void DrawIntensityReference(BitmapImage& image) {
  const TraceState& state = traceState;
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(state.intensity.At(x, y) & 0xFF);
      ColorQuad& pixel = image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      pixel.red = v;
      pixel.green = v;
      pixel.blue = v;
    }
  }
}

void DrawIntensityFast(BitmapImage& image) {
  const TraceState& state = traceState;
  for (std::uint32_t y = 0; y < state.height; ++y) {
    ColorQuad* pixels = image.Row(static_cast<std::int32_t>(y));
    const std::int32_t* cells = state.intensity.Row(y);
    std::uint32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four pixels at a time as 32-bit words: the low byte of each cell into
    // the three low bytes, the alpha byte (the highest) kept.
    for (; x + 4 <= state.width; x += 4) {
      const Ints4 grey = LoadCells<Ints4>(cells + x) & 0xFF;
      const Ints4 alpha = LoadCells<Ints4>(pixels + x) & ~0xFFFFFF;
      StoreCells(pixels + x, grey * 0x010101 | alpha);
    }
#endif
    for (; x < state.width; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(cells[x] & 0xFF);
      pixels[x] = ColorQuad{v, v, v, pixels[x].alpha};
    }
  }
}

}  // namespace bmptrace
