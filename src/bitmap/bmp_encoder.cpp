#include "bitmap/bmp_encoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "bitmap/bmp_headers.h"
#include "bitmap/depth_formats.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "bitmap/standard_palettes.h"
#include "bitmap/stored_size.h"
#include "platform/memory.h"

namespace bmptrace {

namespace {

const ColorQuad* ColourRow(const EncodedPicture& picture, std::int32_t y) {
  return picture.colours + static_cast<std::uint64_t>(y) * picture.pitch;
}

// Little-endian header fields, straight into the band.
void Put16(BandWriter& out, std::uint32_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  out.Put(bytes, 2);
}

void Put32(BandWriter& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  out.Put(bytes, 4);
}

// Picture rows top .. top - count + 1 into `count` stored rows at `bytes`,
// bottom row first, each searching the palette on its own; or, from grey
// rows, each packed with the index of every grey.
struct BandEncode {
  const DepthFormat* format;
  const EncodedPicture& picture;
  std::uint8_t* bytes;
  std::uint64_t rowSize;
  std::uint64_t dataBytes;
  std::int32_t top;
  const ColorQuad* palette;
  std::int32_t entries;
  const GreyCodes* codes;
  std::atomic<std::uint64_t> firstFailed;
  bool streamed;  // StreamGreyRow, not PackGreyRow
};

// From this size on, the pixels of a file held in memory go into its block
// past the caches (StreamGreyRow): no one reads so many again at once, and
// lines filled past the cache are not first read from memory. A smaller
// file stays in the cache for its caller.
constexpr std::uint64_t kStreamedPixelBytes = BMPTRACE_THRESHOLD(16u << 20, 4u << 10);

void StoreGreyRow(const std::uint8_t* cells, std::uint64_t width, std::int32_t bitDepth, const GreyCodes& codes,
                  bool streamed, std::uint8_t* row) {
  if (streamed) {
    StreamGreyRow(cells, width, bitDepth, codes, row);
  } else {
    PackGreyRow(cells, width, bitDepth, codes, row);
  }
}

void EncodeBandRow(void* context, std::uint64_t i) {
  BandEncode& e = *static_cast<BandEncode*>(context);
  std::uint8_t* row = e.bytes + i * e.rowSize;
  const std::int32_t y = e.top - static_cast<std::int32_t>(i);
  const std::uint64_t width = static_cast<std::uint64_t>(e.picture.width);
  if (e.picture.greys.cells != nullptr) {
    StoreGreyRow(e.picture.greys.Row(y), width, e.format->bitDepth, *e.codes, e.streamed, row);
    std::memset(row + e.dataBytes, 0, static_cast<std::size_t>(e.rowSize - e.dataBytes));
    return;
  }
  PaletteSearch nearest;
  nearest.Reset(e.palette, e.entries);
  if (e.format->encodeRow(ColourRow(e.picture, y), width, nearest, row, e.rowSize)) {
    std::memset(row + e.dataBytes, 0, static_cast<std::size_t>(e.rowSize - e.dataBytes));
    return;
  }
  std::uint64_t failed = e.firstFailed.load(std::memory_order_relaxed);
  while (i < failed && !e.firstFailed.compare_exchange_weak(failed, i, std::memory_order_relaxed)) {
  }
}

// The picture with `palette` at the indexed depths, and how every grey is
// stored for grey rows. A frame of its own, beside CodesOfGreys's.
__attribute__((noinline)) Failure EncodeRows(const EncodedPicture& picture, const ColorQuad* palette, const GreyCodes& codes,
                   const platform::ByteSink& sink, const RowRunner& rowRunner) {
  const std::int32_t bitDepth = picture.bitDepth;
  const std::int32_t width = picture.width;
  const std::int32_t height = picture.height;
  const bool grey = picture.greys.cells != nullptr;
  auto fail = [&](Problem problem, int systemError) { return Fail(problem, 0, systemError); };
  const DepthFormat* format = FindDepthFormat(bitDepth);
  if (format == nullptr) return fail(Problem::kCannotWrite, 0);

  // Every size of the file must fit the 32-bit fields that hold it; a larger
  // picture cannot be stored as a BMP file, and no file is created for it.
  if (!FitsInBmpFile(width, height, bitDepth)) return fail(Problem::kPictureTooLarge, 0);
  const std::uint64_t rowSize = RowSize(width, bitDepth);
  const std::uint64_t paletteBytes = StoredPaletteBytes(*format);
  const std::uint64_t pixelBytes = rowSize * static_cast<std::uint64_t>(height);
  const std::uint64_t fileSize = kHeadersBytes + paletteBytes + pixelBytes;

  // The file goes out in bands of rows, the headers with the first. The band
  // is taken before the file is created, so that running out of memory leaves
  // no file behind either. 16-bit colours need no whole row at once: they go
  // through a small buffer on the stack where a band cannot be had. (Grey
  // rows go out as whole rows at every depth.)
  std::uint8_t stackBand[kStackBandBytes + kBandSlack];
  std::uint8_t* band = stackBand;
  std::uint64_t bandBytes = kStackBandBytes;
  const std::uint64_t prefixBytes = kHeadersBytes + paletteBytes;
  // Rows that come in blocks of their own need a band for the headers alone.
  const std::uint64_t rows = grey && picture.blocks != nullptr
                                 ? 0
                                 : BandRows(rowSize, static_cast<std::uint64_t>(height), prefixBytes + kBandSlack,
                                            rowRunner.bandBytes);
  if (!format->masked || grey) {
    bandBytes = prefixBytes + rows * rowSize;
    if (!platform::CouldHold(bandBytes + kBandSlack)) bandBytes = rowSize;  // no more than one row, the least it needs
    band = static_cast<std::uint8_t*>(platform::Allocate(bandBytes + kBandSlack));
    if (band == nullptr) return fail(Problem::kOutOfMemory, 0);
  } else if (prefixBytes + rows * rowSize > kStackBandBytes) {
    // BandRows gives more than one row only where the memory allows it.
    std::uint8_t* taken = static_cast<std::uint8_t*>(platform::Allocate(prefixBytes + rows * rowSize + kBandSlack));
    if (taken != nullptr) {
      band = taken;
      bandBytes = prefixBytes + rows * rowSize;
    }
  }
  auto releaseBand = [&] {
    if (band != stackBand) platform::Release(band);
  };

  Failure opened;
  platform::File* file = sink.open(sink.context, fileSize, opened);
  if (file == nullptr) {
    releaseBand();
    return opened;
  }

  BandWriter out(file, band, bandBytes);
  Put16(out, kBmpSignature);
  Put32(out, static_cast<std::uint32_t>(fileSize));
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, static_cast<std::uint32_t>(kHeadersBytes + paletteBytes));
  Put32(out, kInfoHeaderBytes);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(bitDepth));
  Put32(out, format->masked ? kCompressionBitFields : kCompressionRgb);
  Put32(out, static_cast<std::uint32_t>(pixelBytes));
  const std::int32_t xResolution = picture.xPixelsPerMeter == 0 ? kDefaultPixelsPerMeter : picture.xPixelsPerMeter;
  const std::int32_t yResolution = picture.yPixelsPerMeter == 0 ? kDefaultPixelsPerMeter : picture.yPixelsPerMeter;
  Put32(out, static_cast<std::uint32_t>(xResolution));
  Put32(out, static_cast<std::uint32_t>(yResolution));
  Put32(out, 0);
  Put32(out, 0);

  bool encoded = true;
  if (format->masked && !grey) {
    WriteRows16(out, picture.colours, width, height, picture.pitch);
  } else {
    if (format->masked) PutMasks565(out);
    const std::int32_t entries = palette == nullptr ? 0 : std::int32_t{1} << bitDepth;
    if (palette != nullptr) out.Put(palette, sizeof(ColorQuad) * static_cast<std::uint64_t>(format->paletteEntries));
    const std::uint64_t dataBytes = RowDataBytes(width, bitDepth);
    PaletteSearch* nearest = picture.nearest;
    // Into memory the rows are encoded in place, all at once on the
    // threads there are: no band to copy out of.
    std::uint8_t* direct = nullptr;
    const bool inBlocks = grey && picture.blocks != nullptr;
    if (!inBlocks && platform::HeldInMemory(file) && out.Flush()) {
      direct = platform::TakeWriteSpace(file, pixelBytes);
      if (direct == nullptr) encoded = false;
    }
    const bool streamed = direct != nullptr && pixelBytes >= kStreamedPixelBytes;
    if (inBlocks) {
      // Rows another stage stores in blocks while they are written.
      const StoredBlocks& blocks = *picture.blocks;
      encoded = out.Flush();
      const std::uint64_t rowCount = static_cast<std::uint64_t>(height);
      for (std::uint64_t i = 0; encoded && i * blocks.rows < rowCount; ++i) {
        const std::uint64_t bytes = std::min(blocks.rows, rowCount - i * blocks.rows) * rowSize;
        const std::uint8_t* stored = blocks.await(blocks.context, i);
        encoded = platform::WriteFile(stored, 1, static_cast<std::size_t>(bytes), file) == bytes;
        if (encoded) blocks.written(blocks.context, i);
      }
    }
    // Rows another stage has stored in their places already are not
    // stored again.
    const std::int32_t topRow = direct != nullptr && grey && picture.rowsInPlace ? -1 : height - 1;
    for (std::int32_t y = inBlocks ? -1 : topRow; y >= 0 && encoded && out.complete();) {
      const std::uint64_t done = static_cast<std::uint64_t>(height - 1 - y);
      if (rowRunner.run == nullptr) {
        std::uint8_t* row = direct != nullptr ? direct + done * rowSize : out.Space(rowSize);
        if (grey) {
          StoreGreyRow(picture.greys.Row(y), static_cast<std::uint64_t>(width), bitDepth, codes, streamed, row);
        } else {
          encoded = format->encodeRow(ColourRow(picture, y), static_cast<std::uint64_t>(width), *nearest, row, rowSize);
        }
        // The encoders write only the data bytes; the padding is 0 in every row.
        std::memset(row + dataBytes, 0, static_cast<std::size_t>(rowSize - dataBytes));
        if (direct == nullptr) out.Commit(rowSize);
        --y;
        continue;
      }
      // As many rows as the band has room for (in memory: all of them), all
      // at once; a failed row fails the file, as in turn.
      if (direct == nullptr && out.Room() < rowSize) (void)out.Space(rowSize);
      const std::uint64_t count = direct != nullptr ? static_cast<std::uint64_t>(y) + 1
                                                    : std::min<std::uint64_t>(out.Room() / rowSize,
                                                                              static_cast<std::uint64_t>(y) + 1);
      std::uint8_t* into = direct != nullptr ? direct + done * rowSize : out.Space(count * rowSize);
      BandEncode job{format, picture, into, rowSize, dataBytes, y, palette, entries, &codes, {count}, streamed};
      rowRunner.run(rowRunner.owner, count, EncodeBandRow, &job);
      encoded = job.firstFailed.load() == count;
      if (direct == nullptr) out.Commit(count * rowSize);
      y -= static_cast<std::int32_t>(count);
    }
  }
  const bool complete = encoded && out.Flush() && platform::EndFileAt(file, fileSize) && platform::FlushFile(file);
  const int error = complete ? 0 : platform::LastSystemError();
  releaseBand();
  if (!complete) {
    (void)sink.finish(sink.context, false);
    return Fail(Problem::kCannotWrite, 0, error);
  }
  return sink.finish(sink.context, true);
}

// How every grey is stored at 1, 4 and 8 bits: the palette's nearest entry
// to each grey, sought once a picture instead of once a run of one colour.
// Its own frame, gone before the encoder's band is on the stack.
__attribute__((noinline)) GreyCodes CodesOfGreys(const ColorQuad* palette, std::int32_t entries) {
  GreyCodes codes;
  PaletteSearch search;
  search.Reset(palette, entries);
  for (int v = 0; v < 256; ++v) {
    const std::uint8_t level = static_cast<std::uint8_t>(v);
    codes.index[v] = search.Nearest(Rgb(level, level, level));
  }
  return codes;
}

}  // namespace

Failure EncodeBmp(const EncodedPicture& picture, const platform::ByteSink& sink, const RowRunner& runner) {
  const DepthFormat* format = FindDepthFormat(picture.bitDepth);
  const bool indexed = format != nullptr && format->paletteEntries > 0;
  // Without a palette of its own, an indexed picture is stored with the
  // standard one.
  ColorQuad standard[256];
  const ColorQuad* palette = indexed ? picture.palette : nullptr;
  if (indexed && palette == nullptr) {
    FillStandardPalette(picture.bitDepth, standard);
    palette = standard;
  }
  GreyCodes codes;
  if (indexed && picture.greys.cells != nullptr) codes = CodesOfGreys(palette, std::int32_t{1} << picture.bitDepth);
  return EncodeRows(picture, palette, codes, sink, runner);
}

Failure EncodeBmpToMemory(const EncodedPicture& picture, void* bytes, std::uint64_t capacity, std::uint64_t& written,
                          const RowRunner& runner) {
  written = 0;
  platform::MemorySinkState state;
  state.bytes = bytes;
  state.capacity = capacity;
  const Failure failure = EncodeBmp(picture, platform::MemorySink(state), runner);
  if (failure.ok()) written = StoredFileBytes(picture.width, picture.height, picture.bitDepth);
  return failure;
}

bool PlaceGreyRows(std::uint8_t* file, std::int32_t width, std::int32_t height, std::int32_t bitDepth,
                   GreyRowPlaces& places) {
  if (bitDepth != 24 && bitDepth != 32) return false;
  places.rowSize = RowSize(width, bitDepth);
  places.dataBytes = RowDataBytes(width, bitDepth);
  places.pixels = file + kHeadersBytes;
  places.width = width;
  places.height = height;
  places.bitDepth = bitDepth;
  places.streamed = places.rowSize * static_cast<std::uint64_t>(height) >= kStreamedPixelBytes;
  return true;
}

void PlaceGreyRowsInBlock(std::uint8_t* block, std::uint64_t firstRow, std::int32_t width, std::int32_t height,
                          std::int32_t bitDepth, GreyRowPlaces& places) {
  places.rowSize = RowSize(width, bitDepth);
  places.dataBytes = RowDataBytes(width, bitDepth);
  places.pixels = block;
  places.width = width;
  places.height = height - static_cast<std::int32_t>(firstRow);
  places.bitDepth = bitDepth;
  places.streamed = false;  // the writer reads them next, from the cache
  const DepthFormat* format = FindDepthFormat(bitDepth);
  if (format != nullptr && format->paletteEntries > 0) {
    ColorQuad standard[256];
    FillStandardPalette(bitDepth, standard);
    places.codes = CodesOfGreys(standard, std::int32_t{1} << bitDepth);
  }
}

std::uint64_t GreyRowsOffset(std::int32_t bitDepth) {
  const DepthFormat* format = FindDepthFormat(bitDepth);
  return kHeadersBytes + (format == nullptr ? 0 : StoredPaletteBytes(*format));
}

void StoreGreyRowInPlace(const GreyRowPlaces& places, std::int32_t y, const std::uint8_t* cells) {
  std::uint8_t* row = places.pixels + static_cast<std::uint64_t>(places.height - 1 - y) * places.rowSize;
  StoreGreyRow(cells, static_cast<std::uint64_t>(places.width), places.bitDepth, places.codes, places.streamed, row);
  std::memset(row + places.dataBytes, 0, static_cast<std::size_t>(places.rowSize - places.dataBytes));
}

}  // namespace bmptrace
