// The moves between a picture and the intensity plane at both ends of a
// trace, each in the literal form (pixel by pixel through PixelAt, in the
// stated order) and in a fast form with the same cells and pixels: the
// decoder puts the luminance of each row straight into the plane while the
// row is in the cache (luminance_sink.h), and the writer stores the plane's rows as grey
// pixels (bitmap/grey_rows.h), so no grid of colours is made for either.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_image.h"
#include "platform/cpu_features.h"
#include "trace/trace_state.h"

namespace bmptrace {

// intensity (x, y) = Luminance of pixel (x, y), for the planes of the
// picture's size.
void FillIntensityReference(TraceState& state, const BitmapImage& image);

// red = green = blue = intensity (x, y), for a picture of the planes' size;
// alpha stays as it is.
void DrawIntensityReference(const TraceState& state, BitmapImage& image);

// The build for processor form `form` of the luminance of `count` pixels,
// as Luminance gives it, into as many cells.
GreyOf SelectLuminance(platform::CpuForm form);
// The same from the stored pixels of a 24-bit row, where the form has such
// a build (AVX2); nullptr where it has none, and the reader widens the
// pixels to colours first.
GreyOfStored24 SelectStoredLuminance24(platform::CpuForm form);
// The same from the stored pixels of a 32-bit row, where the form reads
// those as they lie (AVX2, WebAssembly SIMD128); nullptr where the reader
// copies them into colours first.
GreyOfStored32 SelectStoredLuminance32(platform::CpuForm form);

// The row of a pixel array whose stored pixels are at `from` as the colours
// of the same row of a 24-bit BMP file of its pixels: the pixel's red, green
// and blue bytes (grey: the one byte three times), alpha 0.
void FillColourRow(const PixelArray& array, const std::uint8_t* from, ColorQuad* row);

// visit(y, from) for every row y of `array`, top down on the calling
// thread, `from` its stored pixels; an array that comes in bands has each
// band fetched before its rows are visited.
template <typename Visit>
void ForEachStoredRow(const PixelArray& array, Visit visit) {
  if (array.bands == nullptr) {
    for (std::int32_t y = 0; y < array.height; ++y) visit(y, array.pixels + static_cast<std::size_t>(y) * array.stride);
    return;
  }
  const PixelBands& bands = *array.bands;
  for (std::int32_t first = 0; first < array.height; first += bands.rows) {
    const std::int32_t count = bands.rows < array.height - first ? bands.rows : array.height - first;
    bands.fetch(bands.context, first, count);
    for (std::int32_t i = 0; i < count; ++i) visit(first + i, array.pixels + static_cast<std::size_t>(i) * array.stride);
  }
}

// The luminance of every pixel of `array` into the intensity plane of its
// size, as FillIntensityReference gives it for the picture of FillColourRow,
// by rows in the luminance of the active form: the array is read where it
// lies, a few hundred colours at a time, on the state's threads, or, when
// it comes in bands, a band at a time on the calling thread.
void FillIntensityFromPixels(TraceState& state, const PixelArray& array);

// The intensity plane of `state` as the grey rows of a picture to write.
GreyRows IntensityRows(TraceState& state);

}  // namespace bmptrace
