// Fuzz target for the BMP reader: bytes → file → LoadFromFile. Besides the
// sanitizers' own checks it holds the reader to its contract: an accepted
// picture has a supported depth and a size of at least 1 × 1, a rejected one
// is the reset picture (or, for a file that is not a BMP file, untouched), and
// no memory stays held once the picture is gone.
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap_image.h"
#include "fuzz_files.h"
#include "platform/memory.h"

namespace {

bool SupportedDepth(std::int32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Room for a grid of 64 × 64 pixels and its band, several times over: a header
// declaring more is refused at once instead of costing a large grid.
constexpr std::uint64_t kMemoryPerInput = 256u << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bmptrace;
  fuzz::PrepareRun(kMemoryPerInput);
  const std::string path = fuzz::RunFile("reader.bmp");
  fuzz::WriteInput(path, data, size);
  {
    BitmapImage image;  // 1 × 1 at 24 bits
    const Failure failure = image.LoadFromFile(path.c_str());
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
