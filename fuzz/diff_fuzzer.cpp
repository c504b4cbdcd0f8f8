// Differential fuzz target: every input is traced in several ways that must
// agree exactly, and any difference of outcome or of a single byte stops the
// run. The ways: the stages in the best processor form this machine has, in
// the portable form, and the literal reference stages; each on 1 and on 3
// threads; each through the three entry points: a file into a file, a file in
// memory into memory, and a pixel array into an edge plane (the array made
// from the input's bytes). A file trace and a memory trace of the same input
// must give the same bytes, and the edge plane of a pixel array the greys of
// the 24-bit BMP file of those pixels.
//
// Pictures are kept small by a pixel limit, not by the memory ceiling: a
// refusal for too many pixels is the same in every way, while the memory a
// trace holds depends on its form and thread count.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/front_end.h"
#include "export/run_trace.h"
#include "fuzz_files.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"
#include "platform/workers.h"
#include "trace/trace_settings.h"

namespace {

using bmptrace::Failure;
using bmptrace::StageForm;
using bmptrace::platform::CpuForm;

// The largest picture traced; a larger header is refused from its header
// alone, in every way alike.
constexpr std::uint64_t kMostPixels = 64 * 64;
// Far above what a trace of kMostPixels holds in any form.
constexpr std::uint64_t kMemoryCeiling = 64u << 20;

struct Way {
  CpuForm cpu;
  StageForm stages;
  std::uint32_t threads;
};

// What one way gave: its outcome, and on success its bytes.
struct Result {
  Failure outcome;
  std::vector<std::uint8_t> bytes;
};

bmptrace::platform::Workers* SharedWorkers() {
  static bmptrace::platform::Workers* workers = bmptrace::platform::CreateWorkers();
  if (workers == nullptr) bmptrace::fuzz::Fail("no memory for the workers");
  return workers;
}

// The ways, the reference way first.
std::vector<Way> Ways() {
  std::vector<Way> ways;
  const CpuForm best = bmptrace::platform::BestCpuForm();
  for (const std::uint32_t threads : {1u, 3u}) {
    ways.push_back({CpuForm::kPortable, StageForm::kReference, threads});
    ways.push_back({CpuForm::kPortable, StageForm::kFast, threads});
    if (best != CpuForm::kPortable) ways.push_back({best, StageForm::kFast, threads});
  }
  return ways;
}

bmptrace::TraceSettings SettingsFor(const Way& way) {
  bmptrace::platform::UseCpuForm(way.cpu);
  bmptrace::TraceSettings settings;
  settings.maxPixels = kMostPixels;
  settings.threads = way.threads;
  if (way.threads > 1) settings.workers = SharedWorkers();
  return settings;
}

std::vector<std::uint8_t> ReadBack(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) bmptrace::fuzz::Fail("a trace succeeded without an output file");
  std::uint8_t piece[4096];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) {
    bytes.insert(bytes.end(), piece, piece + got);
  }
  std::fclose(file);
  return bytes;
}

Result TraceFile(const Way& way, const std::string& input, const std::string& output) {
  const bmptrace::TraceSettings settings = SettingsFor(way);
  unlink(output.c_str());
  bmptrace::PictureSource source;
  source.path = input.c_str();
  Result result;
  result.outcome = bmptrace::TraceIntoFile(settings, source, output.c_str(), way.stages);
  if (result.outcome.ok()) {
    result.bytes = ReadBack(output);
  } else {
    bmptrace::fuzz::Expect(access(output.c_str(), F_OK) != 0, "a failed trace left an output file");
  }
  return result;
}

Result TraceMemory(const Way& way, const std::uint8_t* data, std::size_t size) {
  const bmptrace::TraceSettings settings = SettingsFor(way);
  bmptrace::PictureSource source;
  source.bytes = data;
  source.size = size;
  bmptrace::EdgeOutput edges;
  Result result;
  result.outcome = bmptrace::RunTrace(settings, source, edges, way.stages);
  if (result.outcome.ok()) {
    const auto* bytes = static_cast<const std::uint8_t*>(edges.memory.bytes);
    result.bytes.assign(bytes, bytes + edges.memory.written);
  }
  bmptrace::platform::Release(edges.memory.bytes);
  return result;
}

// A pixel array made from the input: its first bytes choose the layout, the
// rest are the pixels.
struct Pixels {
  bmptrace::PixelArray array;
  std::vector<std::uint8_t> storage;
};

constexpr int kBytesPerPixel[] = {0, 1, 3, 3, 4, 4};  // by PixelFormat

bool PixelsOf(const std::uint8_t* data, std::size_t size, Pixels& pixels) {
  if (size < 4) return false;
  const int format = 1 + data[0] % 5;
  const std::int32_t width = 1 + data[1] % 64;
  const std::size_t stride = static_cast<std::size_t>(width) * kBytesPerPixel[format] + data[2] % 8;
  const std::size_t rows = (size - 3) / stride;
  if (rows == 0) return false;
  const std::int32_t height = static_cast<std::int32_t>(rows < 64 ? rows : 64);
  pixels.storage.assign(data + 3, data + 3 + stride * static_cast<std::size_t>(height));
  pixels.array.pixels = pixels.storage.data();
  pixels.array.width = width;
  pixels.array.height = height;
  pixels.array.stride = stride;
  pixels.array.format = static_cast<bmptrace::PixelFormat>(format);
  return true;
}

Result TracePixels(const Way& way, const bmptrace::PixelArray& array) {
  const bmptrace::TraceSettings settings = SettingsFor(way);
  Result result;
  const std::size_t edgesStride = static_cast<std::size_t>(array.width) + 1;  // rows not packed
  std::vector<std::uint8_t> edges(edgesStride * static_cast<std::size_t>(array.height), 0xA5);
  result.outcome = bmptrace::TracePixels(settings, array, edges.data(), edgesStride, way.stages);
  if (result.outcome.ok()) {
    for (std::int32_t y = 0; y < array.height; ++y) {
      const std::uint8_t* row = edges.data() + static_cast<std::size_t>(y) * edgesStride;
      result.bytes.insert(result.bytes.end(), row, row + array.width);
      if (row[array.width] != 0xA5) bmptrace::fuzz::Fail("the pixel trace wrote between the edge rows");
    }
  }
  return result;
}

void PutLittle(std::vector<std::uint8_t>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 24-bit BMP file of the array's pixels (alpha left out).
std::vector<std::uint8_t> BmpOf(const bmptrace::PixelArray& array) {
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(array.width) * 3 + 3) / 4 * 4;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(array.height);
  std::vector<std::uint8_t> bmp = {'B', 'M'};
  PutLittle(bmp, 54 + pixelBytes, 4);
  PutLittle(bmp, 0, 4);
  PutLittle(bmp, 54, 4);
  PutLittle(bmp, 40, 4);
  PutLittle(bmp, static_cast<std::uint32_t>(array.width), 4);
  PutLittle(bmp, static_cast<std::uint32_t>(array.height), 4);
  PutLittle(bmp, 1, 2);
  PutLittle(bmp, 24, 2);
  PutLittle(bmp, 0, 4);
  PutLittle(bmp, pixelBytes, 4);
  for (int i = 0; i < 4; ++i) PutLittle(bmp, 0, 4);
  const int format = static_cast<int>(array.format);
  for (std::int32_t y = array.height - 1; y >= 0; --y) {
    const std::uint8_t* row = array.pixels + static_cast<std::size_t>(y) * array.stride;
    for (std::int32_t x = 0; x < array.width; ++x) {
      const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * kBytesPerPixel[format];
      const bool blueFirst =
          array.format == bmptrace::PixelFormat::kBgr24 || array.format == bmptrace::PixelFormat::kBgra32;
      if (array.format == bmptrace::PixelFormat::kGray8) {
        bmp.insert(bmp.end(), {pixel[0], pixel[0], pixel[0]});
      } else if (blueFirst) {
        bmp.insert(bmp.end(), {pixel[0], pixel[1], pixel[2]});
      } else {
        bmp.insert(bmp.end(), {pixel[2], pixel[1], pixel[0]});
      }
    }
    bmp.insert(bmp.end(), rowBytes - static_cast<std::uint32_t>(array.width) * 3, 0);
  }
  return bmp;
}

// The greys of a traced 24-bit BMP file, top row first.
std::vector<std::uint8_t> GreysOf(const std::vector<std::uint8_t>& bmp, std::int32_t width, std::int32_t height) {
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  if (bmp.size() != 54 + rowBytes * static_cast<std::size_t>(height)) {
    bmptrace::fuzz::Fail("a 24-bit trace of the wrong size");
  }
  std::vector<std::uint8_t> greys;
  for (std::int32_t y = height - 1; y >= 0; --y) {
    const std::uint8_t* row = bmp.data() + 54 + static_cast<std::size_t>(y) * rowBytes;
    for (std::int32_t x = 0; x < width; ++x) greys.push_back(row[3 * x]);
  }
  return greys;
}

void Describe(const char* entry, const Way& way, const Result& result) {
  std::fprintf(stderr, "  %s, %s %s, %u threads: problem %d (value %lld), %zu bytes\n", entry,
               bmptrace::platform::CpuFormName(way.cpu), way.stages == StageForm::kReference ? "reference" : "fast",
               way.threads, static_cast<int>(result.outcome.problem), static_cast<long long>(result.outcome.value),
               result.bytes.size());
}

bool Same(const Result& a, const Result& b) {
  return a.outcome.problem == b.outcome.problem && a.outcome.value == b.outcome.value &&
         a.outcome.systemError == b.outcome.systemError && a.bytes == b.bytes;
}

// Fails the run, naming both traces, when `result` differs from `expected`.
void ExpectSame(const char* expectedEntry, const Way& expectedWay, const Result& expected, const char* entry,
                const Way& way, const Result& result) {
  if (Same(expected, result)) return;
  std::fprintf(stderr, "fuzz: two traces of one input differ:\n");
  Describe(expectedEntry, expectedWay, expected);
  Describe(entry, way, result);
  bmptrace::fuzz::Fail("traces of one input differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bmptrace;
  fuzz::PrepareRun(kMemoryCeiling);
  const CpuForm before = platform::ActiveCpuForm();
  const std::string input = fuzz::RunFile("in.bmp");
  const std::string output = fuzz::RunFile("out.bmp");
  fuzz::WriteInput(input, data, size);
  const std::vector<Way> ways = Ways();
  const Way& first = ways.front();

  // The file and memory entry points: one outcome and one set of bytes.
  const Result expected = TraceFile(first, input, output);
  for (const Way& way : ways) {
    if (&way != &first) ExpectSame("file", first, expected, "file", way, TraceFile(way, input, output));
    // A memory trace needs at least one byte.
    if (size > 0) ExpectSame("file", first, expected, "memory", way, TraceMemory(way, data, size));
  }

  Pixels pixels;
  if (PixelsOf(data, size, pixels)) {
    const Result plane = TracePixels(first, pixels.array);
    for (const Way& way : ways) {
      if (&way != &first) ExpectSame("pixels", first, plane, "pixels", way, TracePixels(way, pixels.array));
    }
    // The plane holds the greys of the 24-bit file of the same pixels.
    const std::vector<std::uint8_t> bmp = BmpOf(pixels.array);
    Result asFile = TraceMemory(first, bmp.data(), bmp.size());
    if (asFile.outcome.ok()) asFile.bytes = GreysOf(asFile.bytes, pixels.array.width, pixels.array.height);
    ExpectSame("pixels as a 24-bit file", first, asFile, "pixels", first, plane);
  }
  fuzz::Expect(platform::HeldBytes() == 0, "memory held after the traces");
  platform::UseCpuForm(before);
  return 0;
}
