// Fuzz target for the whole trace: bytes → file → RunTrace → output file, the
// code path of BMPTrace and of the tool. Besides the sanitizers' own checks it
// holds the trace to its contract: a trace that succeeds leaves an output of
// the input's size and depth, one that fails leaves no output file, and no
// memory stays held afterwards.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_decoder.h"
#include "export/front_end.h"
#include "fuzz_files.h"
#include "platform/memory.h"
#include "trace/trace_state.h"

namespace {

// Room for the trace of some 10000 pixels (a 64 × 64 seed twice over, and the
// 127 × 64 test pictures): a header declaring more is refused at once, instead
// of costing the trace of a large, mostly white picture.
constexpr std::uint64_t kMemoryPerInput = 64u << 10;

// The output is read back as grey rows held outside the counted memory, so
// that reading it back needs nothing of the trace's room; its green serves
// as the grey.
void GreenOf(const bmptrace::ColorQuad* pixels, std::uint64_t count, std::uint8_t* cells) {
  for (std::uint64_t i = 0; i < count; ++i) cells[i] = pixels[i].green;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bmptrace;
  fuzz::PrepareRun(kMemoryPerInput);
  const std::string input = fuzz::RunFile("in.bmp");
  const std::string output = fuzz::RunFile("out.bmp");
  fuzz::WriteInput(input, data, size);
  unlink(output.c_str());

  TraceState state;
  PictureSource source;
  source.path = input.c_str();
  const Failure outcome = TraceIntoFile(state, TraceSettings{}, source, output.c_str());
  fuzz::Expect(!state.intensity.Exists() && !state.direction.Exists() && !state.magnitude.Exists(),
               "a plane outlived the trace");
  fuzz::Expect(platform::HeldBytes() == 0, "memory held after the trace");
  const bool written = access(output.c_str(), F_OK) == 0;
  if (!outcome.ok()) {
    fuzz::Expect(!written, "a failed trace left an output file");
    return 0;
  }
  fuzz::Expect(written, "a trace succeeded without an output file");
  fuzz::GreyCells rows;
  BmpDecoding how;
  how.sink = fuzz::GreySink(rows, GreenOf);
  DecodedBmp edges;
  fuzz::Expect(DecodeBmpFile(output.c_str(), how, edges).ok(), "the output does not load");
  fuzz::Expect(static_cast<std::uint32_t>(edges.width) == state.width &&
                   static_cast<std::uint32_t>(edges.height) == state.height &&
                   edges.bitDepth == state.sourceBitDepth,
               "the output differs from the input in size or depth");
  return 0;
}
