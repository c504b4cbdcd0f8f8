#include "trace/picture_transfer.h"

#include <cstring>

#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/luminance.h"
#include "trace/trace_state.h"

namespace bmptrace {

void FillIntensityReference(TraceState& state, const BitmapImage& image) {
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) {
      state.intensity.At(x, y) = Luminance(image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
    }
  }
}

void DrawIntensityReference(const TraceState& state, BitmapImage& image) {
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

// In place, pixel (x, y) lies at quad x of row y, y × width quads into the
// block, and cell (x, y) at x of y × stride cells, never before its pixel:
// the plane's rows are as far apart as the picture's or farther. Rows are
// therefore turned into the plane from the bottom and each from the right, and
// back from the top and each from the left, so that no pixel or cell is
// overwritten before it is read.
bool FillIntensityInPlace(TraceState& state, BitmapImage& image) {
  const std::uint64_t width = static_cast<std::uint64_t>(image.Width());
  const std::uint64_t height = static_cast<std::uint64_t>(image.Height());
  const std::uint64_t stride = PlaneStride(static_cast<std::uint32_t>(width));
  ColorQuad* grid = image.TakeGrid();
  if (grid == nullptr) return false;
  void* block = platform::Reallocate(grid, stride * height * sizeof(std::int32_t));
  if (block == nullptr) {
    platform::Release(grid);
    return false;
  }
  unsigned char* bytes = static_cast<unsigned char*>(block);
  for (std::uint64_t y = height; y-- > 0;) {
    const unsigned char* pixels = bytes + 4 * width * y;
    unsigned char* cells = bytes + 4 * stride * y;
    std::uint64_t x = width;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x >= 4; x -= 4) {
      StoreCells(cells + 4 * (x - 4), LuminanceOfQuads(LoadCells<Ints4>(pixels + 4 * (x - 4))));
    }
#endif
    for (; x > 0; --x) {
      ColorQuad pixel;
      std::memcpy(&pixel, pixels + 4 * (x - 1), sizeof pixel);
      const std::int32_t cell = Luminance(pixel);
      std::memcpy(cells + 4 * (x - 1), &cell, sizeof cell);
    }
    std::memset(cells + 4 * width, 0, 4 * (stride - width));  // the row's padding
  }
  state.intensity.Adopt(static_cast<std::int32_t*>(block), static_cast<std::uint32_t>(width));
  return true;
}

void DrawIntensityInPlace(TraceState& state, BitmapImage& image) {
  const std::uint64_t width = state.width;
  const std::uint64_t height = state.height;
  const std::uint64_t stride = PlaneStride(state.width);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(state.intensity.Take());
  for (std::uint64_t y = 0; y < height; ++y) {
    const unsigned char* cells = bytes + 4 * stride * y;
    unsigned char* pixels = bytes + 4 * width * y;
    std::uint64_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= width; x += 4) {
      const Ints4 grey = LoadCells<Ints4>(cells + 4 * x) & 0xFF;
      StoreCells(pixels + 4 * x, grey * 0x010101);
    }
#endif
    for (; x < width; ++x) {
      std::int32_t cell;
      std::memcpy(&cell, cells + 4 * x, sizeof cell);
      const std::uint8_t v = static_cast<std::uint8_t>(cell & 0xFF);
      const ColorQuad pixel = Rgb(v, v, v);
      std::memcpy(pixels + 4 * x, &pixel, sizeof pixel);
    }
  }
  image.AdoptGrid(reinterpret_cast<ColorQuad*>(bytes), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
}

}  // namespace bmptrace
