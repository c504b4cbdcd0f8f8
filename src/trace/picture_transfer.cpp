#include "trace/picture_transfer.h"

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

namespace {

// The picture is held row after row and the planes column by column. Both
// moves go through tiles of kBand rows by kSpan columns: the picture side is
// worked along its rows, the plane side a whole band of each column, 64
// bytes, at a time.
constexpr std::uint32_t kBand = 16;
constexpr std::uint32_t kSpan = 256;

template <typename Visit>
void ForEachTile(Visit visit) {
  const TraceState& state = traceState;
  for (std::uint32_t y0 = 0; y0 < state.height; y0 += kBand) {
    const std::uint32_t rows = state.height - y0 < kBand ? state.height - y0 : kBand;
    for (std::uint32_t x0 = 0; x0 < state.width; x0 += kSpan) {
      visit(x0, y0, state.width - x0 < kSpan ? state.width - x0 : kSpan, rows);
    }
  }
}

}  // namespace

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
  ForEachTile([&](std::uint32_t x0, std::uint32_t y0, std::uint32_t columns, std::uint32_t rows) {
    std::int32_t tile[kBand][kSpan];
    for (std::uint32_t i = 0; i < rows; ++i) {
      const ColorQuad* pixels = image.Row(static_cast<std::int32_t>(y0 + i)) + x0;
      for (std::uint32_t c = 0; c < columns; ++c) {
        // The sum is never negative, so truncation is the floor.
        tile[i][c] = static_cast<std::int32_t>((green[pixels[c].green] + red[pixels[c].red]) + blue[pixels[c].blue]);
      }
    }
    for (std::uint32_t c = 0; c < columns; ++c) {
      std::int32_t* cells = traceState.intensity.Column(x0 + c) + y0;
      for (std::uint32_t i = 0; i < rows; ++i) cells[i] = tile[i][c];
    }
  });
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
  ForEachTile([&](std::uint32_t x0, std::uint32_t y0, std::uint32_t columns, std::uint32_t rows) {
    std::uint8_t tile[kBand][kSpan];
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::int32_t* cells = traceState.intensity.Column(x0 + c) + y0;
      for (std::uint32_t i = 0; i < rows; ++i) tile[i][c] = static_cast<std::uint8_t>(cells[i] & 0xFF);
    }
    for (std::uint32_t i = 0; i < rows; ++i) {
      ColorQuad* pixels = image.Row(static_cast<std::int32_t>(y0 + i)) + x0;
      for (std::uint32_t c = 0; c < columns; ++c) {
        const std::uint8_t v = tile[i][c];
        pixels[c] = ColorQuad{v, v, v, pixels[c].alpha};
      }
    }
  });
}

}  // namespace bmptrace
