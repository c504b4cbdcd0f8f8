/*
 * Keeps a picture as one grid of colour quads whatever its bit depth, with a palette beside it at
 * depths 1, 4 and 8. Loading runs through callbacks: the decoder sizes the grid, asks for rows and
 * whitens others through GridDecoding, then TakeDecoded adopts depth, palette and resolution or
 * resets the picture. Saving hands the encoder a description that points into this object. The
 * pixels pointer also marks ownership: it is either the built-in single pixel or a block from
 * platform::Allocate.
 */
#include "bitmap/bitmap_image.h"

#include <cstdint>
#include <cstring>

#include "bitmap/standard_palettes.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"
#include "platform/thresholds.h"

#ifdef BMPTRACE_CPU_SSSE3_FORM
#include <immintrin.h>
#endif

namespace bmptrace {

namespace {

bool IsSupportedDepth(std::int32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

bool IsIndexedDepth(std::int32_t depth) { return depth == 1 || depth == 4 || depth == 8; }

void FillWithWhite(ColorQuad* pixels, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) pixels[i] = kWhite;
}

#ifdef BMPTRACE_CPU_SSSE3_FORM
// From this size on, white goes straight to memory past the caches with the
// streaming stores of the x86 forms: a fill larger than the caches would only
// push out what they hold, and streamed stores need not first read every line
// they write. Smaller fills stay in the cache for what follows.
constexpr std::uint64_t kStreamedFillBytes = BMPTRACE_THRESHOLD(16u << 20, 4u << 10);

BMPTRACE_TARGET_SSSE3 void FillWithWhiteStreamed(ColorQuad* pixels, std::uint64_t count) {
  std::uint64_t i = 0;
  if (count * sizeof(ColorQuad) >= kStreamedFillBytes) {
    // Streaming stores need an address that is a multiple of 16, so single pixels are written up
    // to one: from 4 bytes past a multiple, three of them.
    for (; i < count && reinterpret_cast<std::uintptr_t>(pixels + i) % 16 != 0; ++i) pixels[i] = kWhite;
    const __m128i white = _mm_set1_epi32(0x00FFFFFF);  // blue, green and red 255, alpha 0, in x86 byte order
    for (; i + 4 <= count; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(pixels + i), white);
    _mm_sfence();  // the streamed stores are done before anything reads the pixels
  }
  // Writes the up to three pixels left after the blocks of four, or the whole fill when it is
  // below the streaming size.
  for (; i < count; ++i) pixels[i] = kWhite;
}
#endif

using WhiteFill = void (*)(ColorQuad* pixels, std::uint64_t count);

WhiteFill SelectWhiteFill(platform::CpuForm form) {
#ifdef BMPTRACE_CPU_SSSE3_FORM
  // The forms are compared by order, so those ranked above SSSE3 take this fill too.
  if (form >= platform::CpuForm::kSsse3) return FillWithWhiteStreamed;
#endif
  static_cast<void>(form);
  return FillWithWhite;
}

}  // namespace

// An exponent of 0 or less gives 1; 2 to the 24 gives 16777216, while 2 to the 32 wraps to 0.
std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent) {
  // Unsigned arithmetic wraps like the 32-bit multiplication it stands for,
  // without the undefined behaviour of a signed overflow.
  std::uint32_t result = 1;
  for (std::int32_t i = 0; i < exponent; ++i) result *= static_cast<std::uint32_t>(base);
  return static_cast<std::int32_t>(result);
}

BitmapImage::BitmapImage()
    : bitDepth(24),
      width(1),
      height(1),
      pitch(1),
      pixels(&onePixel),
      palette(nullptr),
      xPixelsPerMeter(0),
      yPixelsPerMeter(0),
      onePixel{},
      paletteStorage{} {}

BitmapImage::~BitmapImage() { ReleaseGrid(); }

void BitmapImage::ReleaseGrid() {
  // The single pixel is a member of this object and must not reach the allocator. Pointing back to
  // it afterwards makes a second call harmless; width, height and pitch are left for the caller to
  // set.
  if (pixels != &onePixel) platform::Release(pixels);
  pixels = &onePixel;
}

// Coordinates outside the picture are moved to the nearest edge: at width 10, x = 12 reads column
// 9 and x = -3 reads column 0.
ColorQuad& BitmapImage::PixelAt(std::int32_t x, std::int32_t y) {
  if (x >= width) x = width - 1;
  if (x < 0) x = 0;
  if (y >= height) y = height - 1;
  if (y < 0) y = 0;
  return Row(y)[x];
}

const ColorQuad& BitmapImage::PixelAt(std::int32_t x, std::int32_t y) const {
  return const_cast<BitmapImage*>(this)->PixelAt(x, y);
}

std::int32_t BitmapImage::PaletteLength() const {
  // Depth 32 counts as 24, since 2 to the 32 would wrap to 0.
  return IntegerPower(2, bitDepth == 32 ? 24 : bitDepth);
}

bool BitmapImage::HasPaletteEntry(std::int32_t index) const {
  return IsIndexedDepth(bitDepth) && palette != nullptr && index >= 0 && index < PaletteLength();
}

ColorQuad BitmapImage::PaletteColor(std::int32_t index) const {
  return HasPaletteEntry(index) ? palette[index] : kWhite;
}

bool BitmapImage::SetPaletteColor(std::int32_t index, ColorQuad color) {
  if (!HasPaletteEntry(index)) return false;
  palette[index] = color;
  ForgetNearestColors();
  return true;
}

// An unsupported depth changes nothing. Otherwise the pixels stay, but the palette restarts from
// the standard colours, even when the depth is the same as before.
bool BitmapImage::ChangeBitDepth(std::int32_t depth) {
  if (!IsSupportedDepth(depth)) return false;
  bitDepth = depth;
  palette = nullptr;
  ForgetNearestColors();
  if (IsIndexedDepth(depth)) {
    palette = paletteStorage;
    BuildStandardPalette();
  }
  return true;
}

// The new pixels hold no defined picture until the caller writes them. A 1 x 1 picture uses the
// built-in pixel and so needs no allocation.
bool BitmapImage::ResizeUnfilled(std::int32_t newWidth, std::int32_t newHeight) {
  if (newWidth < 1 || newHeight < 1) return false;
  // Multiplied in 64 bits, because 65536 x 65536 already passes 32; even the largest two sides
  // times four bytes a pixel still fit.
  const std::uint64_t count = static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(newHeight);
  const std::uint64_t newPitch = static_cast<std::uint64_t>(newWidth);
  ColorQuad* grid = &onePixel;
  if (count > 1) {
    // The new grid is taken before the old one goes, so that a request that
    // cannot be met leaves the picture as it was.
    grid = static_cast<ColorQuad*>(platform::Allocate(newPitch * static_cast<std::uint64_t>(newHeight) * sizeof(ColorQuad)));
    if (grid == nullptr) return false;
  }
  ReleaseGrid();
  pixels = grid;
  width = newWidth;
  height = newHeight;
  pitch = newPitch;
  return true;
}

void BitmapImage::WhitenRows(std::int32_t fromY, std::int32_t toY) {
  // toY is excluded. This test also keeps a negative difference from becoming a huge unsigned
  // count below.
  if (fromY >= toY) return;
  const auto fill = SelectWhiteFill(platform::ActiveCpuForm());
  if (pitch == static_cast<std::uint64_t>(width)) {
    // The rows follow each other in one block.
    fill(Row(fromY), static_cast<std::uint64_t>(toY - fromY) * pitch);
    return;
  }
  for (std::int32_t y = fromY; y < toY; ++y) fill(Row(y), static_cast<std::uint64_t>(width));
}

bool BitmapImage::Resize(std::int32_t newWidth, std::int32_t newHeight) {
  if (!ResizeUnfilled(newWidth, newHeight)) return false;
  WhitenRows(0, height);
  return true;
}

bool BitmapImage::BuildStandardPalette() {
  if (!IsIndexedDepth(bitDepth) || palette == nullptr) return false;
  FillStandardPalette(bitDepth, palette);
  ForgetNearestColors();
  return true;
}

void BitmapImage::Reset() {
  // Cannot fail for want of memory, so the picture can be reset even after an allocation was
  // refused.
  Resize(1, 1);
  ChangeBitDepth(1);
}

BmpDecoding BitmapImage::GridDecoding(SizeCheck checkSize) {
  BmpDecoding how;
  how.check = checkSize;
  // The callbacks capture nothing and reach the picture through this pointer, so the decoding must
  // not outlive the object.
  how.sink.owner = this;
  how.sink.start = [](void* owner, std::int32_t newWidth, std::int32_t newHeight) {
    return static_cast<BitmapImage*>(owner)->ResizeUnfilled(newWidth, newHeight);
  };
  how.sink.row = [](void* owner, std::int32_t y) -> void* { return static_cast<BitmapImage*>(owner)->Row(y); };
  how.sink.whiten = [](void* owner, std::int32_t fromY, std::int32_t toY) {
    static_cast<BitmapImage*>(owner)->WhitenRows(fromY, toY);
  };
  return how;
}

// The resolution is taken even on failure, which is why both loaders put the current values into
// the result first. A file that is not a BMP leaves grid, depth and palette alone; other failures
// reset the picture if the input was opened or resetUnopened is set.
Failure BitmapImage::TakeDecoded(const Failure& decoded, const DecodedBmp& picture, bool resetUnopened) {
  xPixelsPerMeter = picture.xPixelsPerMeter;
  yPixelsPerMeter = picture.yPixelsPerMeter;
  if (decoded.ok()) {
    // Must come before the copy: it sets the palette pointer and fills in standard colours, which
    // the file's own then replace, 16 entries at depth 4.
    ChangeBitDepth(picture.bitDepth);
    if (palette != nullptr) {
      std::memcpy(palette, picture.palette, sizeof(ColorQuad) * static_cast<std::size_t>(PaletteLength()));
      ForgetNearestColors();
    }
  } else if (decoded.problem != Problem::kNotBmp && (picture.opened || resetUnopened)) {
    Reset();
  }
  return decoded;
}

// Nothing is copied: the grid, palette and nearest-colour state are lent by pointer, so the result
// is good only until the picture is resized or changes depth.
EncodedPicture BitmapImage::Encoded() {
  // An indexed picture always has its palette (ChangeBitDepth).
  EncodedPicture picture;
  picture.bitDepth = bitDepth;
  picture.width = width;
  picture.height = height;
  picture.xPixelsPerMeter = xPixelsPerMeter;
  picture.yPixelsPerMeter = yPixelsPerMeter;
  picture.palette = palette;
  picture.colours = pixels;
  picture.pitch = pitch;
  picture.nearest = &nearest;
  return picture;
}

Failure BitmapImage::SaveTo(const platform::ByteSink& sink) { return EncodeBmp(Encoded(), sink, RowRunner{}); }

Failure BitmapImage::SaveToMemory(void* bytes, std::uint64_t capacity, std::uint64_t& written) {
  return EncodeBmpToMemory(Encoded(), bytes, capacity, written, RowRunner{});
}

Failure BitmapImage::SaveToFile(const char* path, const platform::OutputOptions& options) {
  // The sink is built on this local state, which therefore has to live until SaveTo returns.
  platform::FileSinkState state;
  state.path = path;
  state.options = options;
  return SaveTo(platform::FileSink(state));
}

Failure BitmapImage::LoadFromFile(const char* path, SizeCheck checkSize) {
  DecodedBmp picture;
  picture.xPixelsPerMeter = xPixelsPerMeter;
  picture.yPixelsPerMeter = yPixelsPerMeter;
  // The decoder fills picture before TakeDecoded's body runs, and TakeDecoded sees it by
  // reference. Passing true resets the picture even when the file did not open.
  return TakeDecoded(DecodeBmpFile(path, GridDecoding(checkSize), picture), picture, true);
}

Failure BitmapImage::LoadFromMemory(const void* bytes, std::uint64_t size, SizeCheck checkSize) {
  DecodedBmp picture;
  picture.xPixelsPerMeter = xPixelsPerMeter;
  picture.yPixelsPerMeter = yPixelsPerMeter;
  // Passing false keeps the present picture when decoding fails before the input counts as opened.
  return TakeDecoded(DecodeBmpMemory(bytes, size, GridDecoding(checkSize), picture), picture, false);
}

}  // namespace bmptrace
