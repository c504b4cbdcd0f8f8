#include "bitmap/bitmap_image.h"
#include "bitmap/bmp_encoder.h"
#include "trace/parallel.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {

namespace {

Failure Store(const EncodedPicture& picture, EdgeOutput& output, const RowRunner& runner) {
  if (output.sink != nullptr) return EncodeBmp(picture, *output.sink, runner);
  MemoryOutput& memory = output.memory;
  return EncodeBmpToMemory(picture, memory.bytes, memory.capacity, memory.written, runner);
}

// The literal form: the intensity drawn into a picture of colours, pixel by
// pixel, and that picture stored. A frame of its own: the fast form has no
// picture on its stack.
__attribute__((noinline)) Failure SaveDrawnImage(const TraceState& state, EdgeOutput& output) {
  BitmapImage image;
  image.ChangeBitDepth(static_cast<std::int32_t>(state.sourceBitDepth));
  // A picture that could not take its size would be written as 1 × 1: nothing
  // is written instead.
  if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
    return Fail(Problem::kOutOfMemory);
  }
  DrawIntensityReference(state, image);
  if (output.sink != nullptr) return image.SaveTo(*output.sink);
  MemoryOutput& memory = output.memory;
  return image.SaveToMemory(memory.bytes, memory.capacity, memory.written);
}

// The intensity plane's rows as grey pixels (with the standard palette at
// 1, 4 and 8 bits), which the encoder stores with no grid of colours.
EncodedPicture GreysOf(TraceState& state) {
  EncodedPicture greys;
  greys.bitDepth = static_cast<std::int32_t>(state.sourceBitDepth);
  greys.width = static_cast<std::int32_t>(state.width);
  greys.height = static_cast<std::int32_t>(state.height);
  greys.greys = IntensityRows(state);
  return greys;
}

// The writer of a file whose rows the edge sweep stores in blocks.
struct BlockWrite {
  const EncodedPicture* greys;
  EdgeOutput* output;
};

Failure WriteBlocks(void* context, const StoredBlocks& blocks) {
  const BlockWrite& write = *static_cast<const BlockWrite*>(context);
  EncodedPicture greys = *write.greys;
  greys.blocks = &blocks;
  return Store(greys, *write.output, RowRunner{});
}

}  // namespace

bool MarkAndSaveEdges(TraceState& state, EdgeOutput& output, Failure& failure) {
  if (output.sink == nullptr) return false;
  const EncodedPicture greys = GreysOf(state);
  BlockWrite write{&greys, &output};
  if (!MarkEdgesWhileWriting(state, EdgeBlocksWriter{WriteBlocks, &write}, failure)) return false;
  state.intensity.Release();
  return true;
}

Failure SaveEdgeImage(TraceState& state, EdgeOutput& output, StageForm form, bool placed) {
  if (form == StageForm::kFast) {
    // The encoder stores the plane's rows as they are; then the plane goes,
    // as the fast form leaves no plane.
    EncodedPicture greys = GreysOf(state);
    greys.rowsInPlace = placed;
    const Failure stored = Store(greys, output, TraceRowRunner(state));
    state.intensity.Release();
    return stored;
  }
  return SaveDrawnImage(state, output);
}

}  // namespace bmptrace
