// The moves between a picture and the intensity plane at both ends of a
// trace, each in the literal form (pixel by pixel through PixelAt, in the
// stated order) and in a fast form over whole rows that gives the same cells
// and pixels.
#pragma once

#include "bitmap/bitmap_image.h"

namespace bmptrace {

// intensity (x, y) = Luminance of pixel (x, y), for the planes of the
// picture's size.
void FillIntensityReference(const BitmapImage& image);
void FillIntensityFast(const BitmapImage& image);

// red = green = blue = the low byte of intensity (x, y), for a picture of
// the planes' size; alpha stays as it is.
void DrawIntensityReference(BitmapImage& image);
void DrawIntensityFast(BitmapImage& image);

}  // namespace bmptrace
