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

// The picture is held row after row and the planes column by column: both
// moves go through bands of kBand rows, so that the picture is read and
// written along its rows and each column of the plane a whole cache line at
// a time.
constexpr std::uint32_t kBand = 16;

}  // namespace

void FillIntensityFast(const BitmapImage& image) {
  TraceState& state = traceState;
  for (std::uint32_t y0 = 0; y0 < state.height; y0 += kBand) {
    const std::uint32_t rows = state.height - y0 < kBand ? state.height - y0 : kBand;
    const ColorQuad* band[kBand];
    for (std::uint32_t i = 0; i < rows; ++i) band[i] = image.Row(static_cast<std::int32_t>(y0 + i));
    for (std::uint32_t x = 0; x < state.width; ++x) {
      std::int32_t* cells = state.intensity.Column(x) + y0;
      for (std::uint32_t i = 0; i < rows; ++i) {
        const ColorQuad& pixel = band[i][x];
        // The sum is never negative, so truncation is the floor.
        const double sum = (kGreenWeight * pixel.green + kRedWeight * pixel.red) + kBlueWeight * pixel.blue;
        cells[i] = static_cast<std::int32_t>(sum);
      }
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
  for (std::uint32_t y0 = 0; y0 < state.height; y0 += kBand) {
    const std::uint32_t rows = state.height - y0 < kBand ? state.height - y0 : kBand;
    ColorQuad* band[kBand];
    for (std::uint32_t i = 0; i < rows; ++i) band[i] = image.Row(static_cast<std::int32_t>(y0 + i));
    for (std::uint32_t x = 0; x < state.width; ++x) {
      const std::int32_t* cells = state.intensity.Column(x) + y0;
      for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint8_t v = static_cast<std::uint8_t>(cells[i] & 0xFF);
        ColorQuad& pixel = band[i][x];
        pixel.red = v;
        pixel.green = v;
        pixel.blue = v;
      }
    }
  }
}

}  // namespace bmptrace
