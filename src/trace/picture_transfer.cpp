#include "trace/picture_transfer.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "trace/cell_vectors.h"
#include "trace/luminance.h"
#include "trace/parallel.h"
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

namespace {

// Turns the `width` pixels at `pixels` into the cells at `cells`, which lie
// at the same address or after it: from the right, so that no pixel is
// overwritten before it is read.
void RowIntoCells(const unsigned char* pixels, unsigned char* cells, std::uint64_t width) {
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
}

// Turns the `width` cells of a row into grey pixels at the same address.
void RowIntoPixels(unsigned char* row, std::uint64_t width) {
  std::uint64_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; x + 4 <= width; x += 4) {
    const Ints4 grey = LoadCells<Ints4>(row + 4 * x) & 0xFF;
    StoreCells(row + 4 * x, grey * 0x010101);
  }
#endif
  for (; x < width; ++x) {
    std::int32_t cell;
    std::memcpy(&cell, row + 4 * x, sizeof cell);
    const std::uint8_t v = static_cast<std::uint8_t>(cell & 0xFF);
    const ColorQuad pixel = Rgb(v, v, v);
    std::memcpy(row + 4 * x, &pixel, sizeof pixel);
  }
}

// Runs rows(first, end) over bands of the `height` rows, on the state's threads.
template <typename Rows>
void ForEachBand(const TraceState& state, std::uint64_t height, Rows rows) {
  const std::uint64_t threads = TraceThreads(state);
  // A few bands a thread, so that a slow thread holds the others up little.
  const std::uint64_t bands = threads == 1 ? 1 : std::min<std::uint64_t>(height, 4 * threads);
  auto band = [&](std::uint64_t b) { rows(height * b / bands, height * (b + 1) / bands); };
  ForEachJob(state, bands, band);
}

}  // namespace

// A picture whose rows lie as far apart as the plane's (BitmapImage::
// SetRowPitch with PlaneStride) turns into the plane row by row in place:
// pixel (x, y) and cell (x, y) share their address, so the rows are
// independent of each other. Otherwise pixel (x, y) lies at quad x of row y,
// y × width quads into the block, and cell (x, y) at x of y × stride cells,
// never before its pixel: the block grows to the plane's size and the rows
// are turned from the bottom, so that no pixel is overwritten before it is
// read. Back to a picture, the cells of each row become its pixels in place,
// and the picture keeps the plane's row pitch.
bool FillIntensityInPlace(TraceState& state, BitmapImage& image) {
  const std::uint64_t width = static_cast<std::uint64_t>(image.Width());
  const std::uint64_t height = static_cast<std::uint64_t>(image.Height());
  const std::uint64_t stride = PlaneStride(static_cast<std::uint32_t>(width));
  const bool rowsInPlace = image.Pitch() == stride;
  ColorQuad* grid = image.TakeGrid();
  if (grid == nullptr) return false;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(grid);
  auto padding = [&](std::uint64_t y) { std::memset(bytes + 4 * (stride * y + width), 0, 4 * (stride - width)); };
  if (rowsInPlace) {
    ForEachBand(state, height, [&](std::uint64_t first, std::uint64_t end) {
      for (std::uint64_t y = first; y < end; ++y) {
        RowIntoCells(bytes + 4 * stride * y, bytes + 4 * stride * y, width);
        padding(y);
      }
    });
  } else {
    void* block = platform::Reallocate(grid, stride * height * sizeof(std::int32_t));
    if (block == nullptr) {
      platform::Release(grid);
      return false;
    }
    bytes = static_cast<unsigned char*>(block);
    for (std::uint64_t y = height; y-- > 0;) {
      RowIntoCells(bytes + 4 * width * y, bytes + 4 * stride * y, width);
      padding(y);
    }
  }
  state.intensity.Adopt(reinterpret_cast<std::int32_t*>(bytes), static_cast<std::uint32_t>(width));
  return true;
}

void TurnPixelsIntoCells(void* row, std::uint64_t width, std::uint64_t pitch) {
  unsigned char* bytes = static_cast<unsigned char*>(row);
  RowIntoCells(bytes, bytes, width);
  std::memset(bytes + 4 * width, 0, 4 * (pitch - width));
}

void TurnCellsIntoPixels(void* row, std::uint64_t width, std::uint64_t) {
  RowIntoPixels(static_cast<unsigned char*>(row), width);
}

void PackIndexedCells(const void* row, std::uint64_t width, int bits, const std::uint8_t* greyIndex,
                      std::uint8_t* bytes) {
  const unsigned char* cells = static_cast<const unsigned char*>(row);
  auto index = [&](std::uint64_t x) {
    std::int32_t cell;
    std::memcpy(&cell, cells + 4 * x, sizeof cell);
    return static_cast<unsigned>(greyIndex[cell & 0xFF]);
  };
  if (bits == 8) {
    for (std::uint64_t x = 0; x < width; ++x) bytes[x] = static_cast<std::uint8_t>(index(x));
    return;
  }
  const unsigned perByte = 8u / static_cast<unsigned>(bits);
  std::uint64_t x = 0;
  for (std::uint64_t i = 0; x < width; ++i) {
    unsigned byte = 0;
    for (unsigned k = 0; k < perByte && x < width; ++k, ++x) byte |= index(x) << (8u - static_cast<unsigned>(bits) * (k + 1));
    bytes[i] = static_cast<std::uint8_t>(byte);
  }
}

bool AdoptCellRows(TraceState& state, BitmapImage& image) {
  const std::uint32_t width = static_cast<std::uint32_t>(image.Width());
  if (image.Pitch() != PlaneStride(width)) return false;
  ColorQuad* grid = image.TakeGrid();
  if (grid == nullptr) return false;
  state.intensity.Adopt(reinterpret_cast<std::int32_t*>(grid), width);
  return true;
}

void LendCellRows(TraceState& state, BitmapImage& image) {
  image.AdoptGrid(reinterpret_cast<ColorQuad*>(state.intensity.Take()), static_cast<std::int32_t>(state.width),
                  static_cast<std::int32_t>(state.height), PlaneStride(state.width));
}

void DrawIntensityInPlace(TraceState& state, BitmapImage& image) {
  const std::uint64_t width = state.width;
  const std::uint64_t height = state.height;
  const std::uint64_t stride = PlaneStride(state.width);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(state.intensity.Take());
  ForEachBand(state, height, [&](std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t y = first; y < end; ++y) RowIntoPixels(bytes + 4 * stride * y, width);
  });
  image.AdoptGrid(reinterpret_cast<ColorQuad*>(bytes), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                  stride);
}

}  // namespace bmptrace
