// The second part of the BMP decoder: the stored rows of a file read and
// handed to the picture (BitmapImage::DecodeStoredRow), in bands of rows in
// turn, or, on several threads and from an input that reads anywhere, in
// pieces at their places in the file.
#pragma once

#include <cstdint>

#include "bitmap/depth_formats.h"
#include "bitmap/row_band.h"
#include "platform/file.h"

namespace bmptrace {

class BitmapImage;

// Reads `rows` whole rows from `start` (the bottom row first) at their places
// in the file on the runner's threads (a block of memory where it lies, in
// turn where the runner has no threads), each into the image through
// DecodeStoredRow; false, reading nothing, when it has no buffer for rows
// this long. `done` is then the number of rows before the first that was
// not read whole or not decoded.
bool ReadPlacedRows(platform::File* file, std::uint64_t start, std::uint64_t rowSize, std::uint64_t rows,
                    const DepthFormat* format, BitmapImage* image, const RowRunner& runner, std::uint64_t& done);

// Reads stored rows from the file's position in bands of whole rows, one
// read a band, the bottom row first into picture row `undecoded` - 1, until
// a row is cut short, fails to decode, or no row is left; `undecoded`
// counts down the rows decoded. The rows of a band go to the runner's
// threads where it has them. False, reading nothing, when the band cannot
// be had.
bool ReadRowBands(platform::File* file, std::uint64_t rowSize, std::uint64_t bytesLeft, const DepthFormat* format,
                  BitmapImage* image, const RowRunner& runner, std::int32_t& undecoded);

}  // namespace bmptrace
