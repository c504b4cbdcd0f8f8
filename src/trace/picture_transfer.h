// The moves between a picture and the intensity plane at both ends of a
// trace, each in the literal form (pixel by pixel through PixelAt, in the
// stated order) and in a fast form that turns one block of memory from the
// input picture into the plane and back, with the same cells and pixels.
#pragma once

#include "bitmap/bitmap_image.h"
#include "trace/trace_state.h"

namespace bmptrace {

// intensity (x, y) = Luminance of pixel (x, y), for the planes of the
// picture's size.
void FillIntensityReference(TraceState& state, const BitmapImage& image);

// red = green = blue = the low byte of intensity (x, y), for a picture of
// the planes' size; alpha stays as it is.
void DrawIntensityReference(const TraceState& state, BitmapImage& image);

// The fast forms, for pictures of more than one pixel (a single pixel has no
// block of its own, and the fast trace moves it in the literal form), on the
// state's threads. FillIntensityInPlace takes the picture's grid, grows it to
// the size of a plane where its rows are not already laid as the plane's
// (PlaneStride) and turns it into the intensity plane, with the same cells as
// FillIntensityReference; false, with no plane, when the block cannot grow.
// DrawIntensityInPlace turns the intensity plane back into the grid of
// `image`, rows a plane's stride apart, whose pixels become what
// DrawIntensityReference draws into a white picture (alpha 0); no plane is
// left.
bool FillIntensityInPlace(TraceState& state, BitmapImage& image);
// The same moves one row at a time, for the reader and the writer to make
// while the row is in the cache (TraceRowRunner): a row of `width` pixels
// into as many cells where it lies, the `pitch` - width after them zero; and
// cells back into grey pixels (alpha 0).
void TurnPixelsIntoCells(void* row, std::uint64_t width, std::uint64_t pitch);
void TurnCellsIntoPixels(void* row, std::uint64_t width, std::uint64_t pitch);
// A row of cells straight into the stored indices of `bits` bits (1, 4, 8)
// that the indexed encoder makes of the pixels TurnCellsIntoPixels draws,
// given the palette index of every grey (RowRunner::packIndexed).
void PackIndexedCells(const void* row, std::uint64_t width, int bits, const std::uint8_t* greyIndex,
                      std::uint8_t* bytes);
// The intensity plane from a grid of more than one pixel whose rows, laid a
// plane's stride apart, the reader has turned into cells already; false, with
// no plane, when they are not laid so. And the plane as the grid of `image`,
// as cells, which its writer turns into pixels; no plane is left.
bool AdoptCellRows(TraceState& state, BitmapImage& image);
void LendCellRows(TraceState& state, BitmapImage& image);
void DrawIntensityInPlace(TraceState& state, BitmapImage& image);

}  // namespace bmptrace
