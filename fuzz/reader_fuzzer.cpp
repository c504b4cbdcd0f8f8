// Fuzz target for the BMP reader: bytes → file → LoadFromFile. Besides the
// sanitizers' own checks it holds the reader to its contract: an accepted
// picture has a supported depth and a size of at least 1 × 1, a rejected one
// is the reset picture (or, for a file that is not a BMP file, untouched), a
// decoding into a sink of greys accepts and rejects the same files and gives the grey
// of every pixel of the grid, and no memory stays held once the picture is
// gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_decoder.h"
#include "fuzz_files.h"
#include "platform/memory.h"

namespace {

bool SupportedDepth(std::int32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Room for a grid of 64 × 64 pixels and its band, several times over: a header
// declaring more is refused at once instead of costing a large grid.
constexpr std::uint64_t kMemoryPerInput = 256u << 10;

// Any function of a colour serves as its grey; this one sees every channel.
void Grey(const bmptrace::ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  for (std::uint64_t i = 0; i < count; ++i) {
    cells[i] = static_cast<std::uint8_t>(pixels[i].blue + 3 * pixels[i].green + 5 * pixels[i].red + 7 * pixels[i].alpha);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bmptrace;
  fuzz::PrepareRun(kMemoryPerInput);
  const std::string path = fuzz::RunFile("reader.bmp");
  fuzz::WriteInput(path, data, size);
  {
    BitmapImage image;  // 1 × 1 at 24 bits
    const Failure failure = image.LoadFromFile(path.c_str());
    // Grey rows a few cells apart; no more cells than the counted memory
    // has bytes.
    fuzz::GreyCells rows;
    rows.gap = 3;
    rows.most = kMemoryPerInput;
    BmpDecoding how;
    how.sink = fuzz::GreySink(rows, Grey);
    DecodedBmp greys;
    const Failure greyFailure = DecodeBmpFile(path.c_str(), how, greys);
    const std::vector<std::uint8_t>& cells = rows.cells;
    // Only memory may run out in one read and not in the other: the two hold
    // different blocks.
    const bool memory = failure.problem == Problem::kOutOfMemory || greyFailure.problem == Problem::kOutOfMemory;
    fuzz::Expect(memory || greyFailure.problem == failure.problem, "grey rows and colours read with different outcomes");
    if (failure.ok() && greyFailure.ok()) {
      fuzz::Expect(greys.width == image.Width() && greys.height == image.Height() &&
                       greys.bitDepth == image.BitDepth(),
                   "grey rows of another size or depth");
      const std::uint64_t stride = rows.stride;
      for (std::int32_t y = 0; y < image.Height(); ++y) {
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(image.Width()));
        Grey(image.Row(y), expected.size(), expected.data());
        fuzz::Expect(std::equal(expected.begin(), expected.end(), cells.begin() + static_cast<std::ptrdiff_t>(stride * y)),
                     "a grey row is not the grey of the colours");
      }
    }
    if (failure.ok()) {
      fuzz::Expect(SupportedDepth(image.BitDepth()), "accepted at an unsupported depth");
      fuzz::Expect(image.Width() >= 1 && image.Height() >= 1, "accepted with an empty size");
      // The far corners of the grid must be real pixels.
      volatile std::uint8_t sink = image.PixelAt(0, 0).blue;
      sink = image.PixelAt(image.Width() - 1, image.Height() - 1).red;
      (void)sink;
    } else {
      const Problem problem = failure.problem;
      fuzz::Expect(problem != Problem::kNone, "rejected without a reason");
      fuzz::Expect(image.Width() == 1 && image.Height() == 1, "rejected but not 1 x 1");
      fuzz::Expect(image.BitDepth() == (problem == Problem::kNotBmp ? 24 : 1),
                   "rejected picture neither reset nor untouched");
    }
  }
  fuzz::Expect(platform::HeldBytes() == 0, "memory held after the picture is gone");
  return 0;
}
