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
// block of its own, and the fast trace moves it in the literal form).
// FillIntensityInPlace takes the picture's grid, grows it to the size of a
// plane and turns it into the intensity plane, with the same cells as
// FillIntensityReference; false, with no plane, when the block cannot grow.
// DrawIntensityInPlace turns the intensity plane back into the grid of
// `image`, whose pixels become what DrawIntensityReference draws into a white
// picture (alpha 0); no plane is left.
bool FillIntensityInPlace(TraceState& state, BitmapImage& image);
void DrawIntensityInPlace(TraceState& state, BitmapImage& image);

}  // namespace bmptrace
