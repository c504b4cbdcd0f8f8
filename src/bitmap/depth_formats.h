// How each supported depth moves through the reader and the writer: the one
// table that says which row codec serves which depth.
#pragma once

#include <cstdint>

#include "bitmap/row_codecs.h"

namespace bmptrace {


struct DepthFormat {
  std::int32_t bitDepth;
  std::int32_t paletteEntries;  // 0 where the depth has no palette
  // 16 bits: pixels go through channel masks, as a stream of values that may
  // end inside a row (ReadMasks16/ReadRows16, WriteRows16).
  bool masked;
  // The other depths: whole stored rows, in bands of rows (row_band.h).
  RowDecoder decodeRow;
  RowEncoder encodeRow;
};

// The format of a supported depth (1, 4, 8, 16, 24, 32), or null.
const DepthFormat* FindDepthFormat(std::int64_t bitDepth);

}  // namespace bmptrace
