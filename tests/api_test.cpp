// The tracer interface of bmptrace.h: every entry point gives the bytes of
// the golden list (the outputs of BMPTrace), bad arguments each get their own
// status and change nothing, memory running out is a status like any other,
// and tracers on many threads at once give what one thread gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "bmptrace.h"
#include "export/run_trace.h"
#include "platform/memory.h"
#include "support/fnv1a.h"
#include "support/golden.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace testing {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// GoldenCase. Without it a failing parameter would be shown as raw bytes instead of its name.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }
}  // namespace testing

namespace {

using testing::Bytes;
using testing::GoldenCase;
using testing::TempFolder;

// Both strings come from the build as macros. They feed the parameterised suite when GoogleTest
// registers its tests, and the many-threads test while it runs.
const std::string kData = BMPTRACE_TEST_DATA;
const std::string kGolden = BMPTRACE_GOLDEN;

// A tracer for the length of a test.
class Tracer {
 public:
  Tracer() : tracer_(bmptrace_create()) {}
  ~Tracer() { bmptrace_destroy(tracer_); }
  // A copy would hold the same pointer, and the tracer would be destroyed twice.
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  bmptrace_tracer* get() const { return tracer_; }

 private:
  bmptrace_tracer* tracer_;
};

using testing::ApiPath;

// A generated case is built anew from its recipe and has no file of its own, so a test that needs
// one writes these bytes into its temporary folder first.
Bytes InputBytes(const GoldenCase& c) {
  return c.generated ? testing::MakePicture(c.recipe) : testing::ReadBytes(c.input);
}

// The dash is also how a case's expected hash marks a picture that is refused, so one string
// comparison covers both outcomes: refused as expected, or traced to the right bytes.
std::string HashOrDash(int status, const Bytes& output) {
  return status == BMPTRACE_OK ? testing::HashText(output) : "-";
}

// The edge drawing of `bmp` through each entry point, as golden hashes.
struct EntryHashes {
  std::string file, memory, into, bmptrace;
  // Starts at a value that is not BMPTRACE_OK, so a result that was never filled in cannot pass
  // for a success.
  int sizeStatus = -1;
  // What the size query promises, against `outputSize`, what the trace into a new block delivers.
  // The two are compared only for pictures that are accepted.
  std::size_t size = 0;
  std::size_t outputSize = 0;
};

// Runs the same bytes through the four entry points one after the other and records each outcome
// as a hash or a dash. Only side conditions are checked here (no file after a failure, no write
// past the capacity); the caller compares the hashes.
EntryHashes TraceEveryWay(bmptrace_tracer* tracer, const Bytes& bmp) {
  EntryHashes hashes;
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", bmp);
  const std::string output = folder.File("out.bmp");
  int status = bmptrace_trace_file(tracer, ApiPath(input).c_str(), ApiPath(output).c_str());
  hashes.file = status == BMPTRACE_OK ? testing::HashText(testing::ReadBytes(output)) : "-";
  if (status != BMPTRACE_OK) {
    EXPECT_FALSE(testing::FileExists(output));
  }

  void* traced = nullptr;
  std::size_t tracedSize = 0;
  status = bmptrace_trace_memory(tracer, bmp.data(), bmp.size(), &traced, &tracedSize);
  // The bytes are copied before the block is released, as the hash is taken afterwards. A null
  // pointer gives an empty copy, which is not hashed when the status is a failure.
  const Bytes memory = traced == nullptr ? Bytes() : Bytes(static_cast<std::uint8_t*>(traced),
                                                           static_cast<std::uint8_t*>(traced) + tracedSize);
  bmptrace_free(traced);
  hashes.memory = HashOrDash(status, memory);
  hashes.outputSize = tracedSize;

  hashes.sizeStatus = bmptrace_output_size(bmp.data(), bmp.size(), &hashes.size);
  // One guard byte more than the capacity the call is told of: it must still be 0xA5 afterwards.
  // It also means the buffer is never empty, even when the size query has refused the picture and
  // left 0.
  Bytes into(hashes.size + 1, 0xA5);
  std::size_t written = 0;
  status = bmptrace_trace_memory_into(tracer, bmp.data(), bmp.size(), into.data(), hashes.size, &written);
  EXPECT_EQ(into.back(), 0xA5) << "written past the capacity";
  // Drops the guard byte and anything not written, so that the hash covers just the bytes the call
  // reports.
  into.resize(written);
  hashes.into = HashOrDash(status, into);

  const std::string viaBMPTrace = folder.File("bmptrace.bmp");
  (void)std::remove(output.c_str());
  // Expected to return 0 for refused pictures too, so the return value says nothing about the
  // outcome. Whether the output file exists decides between a hash and a dash.
  EXPECT_EQ(BMPTrace(testing::Wide(input).c_str(), testing::Wide(viaBMPTrace).c_str()), 0);
  hashes.bmptrace = testing::FileExists(viaBMPTrace) ? testing::HashText(testing::ReadBytes(viaBMPTrace)) : "-";
  return hashes;
}

class EveryEntryPoint : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(EveryEntryPoint, GivesTheGoldenBytes) {
  const GoldenCase& c = GetParam();
  // An assertion rather than an expectation: with no expected hash there is nothing to compare,
  // and the test stops before it traces.
  ASSERT_FALSE(c.expectedHash.empty()) << c.name;
  Tracer tracer;
  const EntryHashes hashes = TraceEveryWay(tracer.get(), InputBytes(c));
  EXPECT_EQ(hashes.bmptrace, c.expectedHash);
  EXPECT_EQ(hashes.file, c.expectedHash);
  EXPECT_EQ(hashes.memory, c.expectedHash);
  EXPECT_EQ(hashes.into, c.expectedHash);
  if (c.expectedHash != "-") {
    EXPECT_EQ(hashes.sizeStatus, BMPTRACE_OK);
    EXPECT_EQ(hashes.size, hashes.outputSize);
  }
}

// The greys that the BMP path writes for a 24-bit file of `image`'s pixels.
Bytes GreysOfTwentyFourBitTrace(const BitmapImage& image) {
  BitmapImage copy;
  // A pixel array has no bit depth of its own, so the reference is always made at 24 bits,
  // whatever the depth of the picture the pixels came from.
  copy.ChangeBitDepth(24);
  EXPECT_TRUE(copy.Resize(image.Width(), image.Height()));
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) copy.PixelAt(x, y) = image.PixelAt(x, y);
  }
  TempFolder folder;
  const std::string input = folder.File("in24.bmp");
  const std::string output = folder.File("out24.bmp");
  EXPECT_TRUE(copy.SaveToFile(input.c_str()).ok());
  EXPECT_EQ(BMPTrace(testing::Wide(input).c_str(), testing::Wide(output).c_str()), 0);
  BitmapImage edges;
  testing::LoadOrFail(edges, output);
  Bytes greys;
  for (std::int32_t y = 0; y < edges.Height(); ++y) {
    for (std::int32_t x = 0; x < edges.Width(); ++x) {
      const ColorQuad& p = edges.PixelAt(x, y);
      // One byte can stand for the pixel only if its three channels agree. The greys are collected
      // row by row from y = 0, the order in which TracePixelsOf packs its rows.
      EXPECT_TRUE(p.red == p.green && p.green == p.blue);
      greys.push_back(p.red);
    }
  }
  return greys;
}

// The pixels of `image` in `format`, rows `stride` bytes apart (the bytes
// between rows are noise), and the pixel-array trace of them, rows
// `edgesStride` apart, reduced to width × height bytes.
Bytes TracePixelsOf(bmptrace_tracer* tracer, const BitmapImage& image, int format, std::size_t pad,
                    std::size_t edgesPad, int* status) {
  const std::size_t width = static_cast<std::size_t>(image.Width());
  const std::size_t height = static_cast<std::size_t>(image.Height());
  // The second comparison relies on the numbering of the formats: both 24-bit ones must lie at or
  // below BMPTRACE_BGR24 and both 32-bit ones above it. A new format has to be given its size here
  // and a case in the switch below.
  const std::size_t bytesPerPixel = format == BMPTRACE_GRAY8 ? 1 : format <= BMPTRACE_BGR24 ? 3 : 4;
  // For 9 pixels of BGRA with a padding of 3 this is 9 × 4 + 3 = 39 bytes.
  const std::size_t stride = width * bytesPerPixel + pad;
  Bytes pixels(stride * height, 0x5A);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const ColorQuad& p = image.PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      std::uint8_t* at = pixels.data() + y * stride + x * bytesPerPixel;
      switch (format) {
        case BMPTRACE_GRAY8: at[0] = p.red; break;
        case BMPTRACE_RGB24: at[0] = p.red, at[1] = p.green, at[2] = p.blue; break;
        case BMPTRACE_BGR24: at[0] = p.blue, at[1] = p.green, at[2] = p.red; break;
        // The fourth byte changes from column to column here, and from row to row for BGRA, so a
        // trace that let it affect the luminance would differ from the expected greys. The cast
        // keeps the low 8 bits: column 37 gives 259, stored as 3.
        case BMPTRACE_RGBA32: at[0] = p.red, at[1] = p.green, at[2] = p.blue, at[3] = static_cast<std::uint8_t>(x * 7); break;
        case BMPTRACE_BGRA32: at[0] = p.blue, at[1] = p.green, at[2] = p.red, at[3] = static_cast<std::uint8_t>(y * 5); break;
      }
    }
  }
  const std::size_t edgesStride = width + edgesPad;
  // The fill value shows whether the trace touched the bytes between rows: each must still be 0x77
  // when the rows are packed below.
  Bytes edges(edgesStride * height, 0x77);
  *status = bmptrace_trace_pixels(tracer, pixels.data(), image.Width(), image.Height(), stride, format, edges.data(),
                                  edgesStride);
  Bytes packed;
  for (std::size_t y = 0; y < height; ++y) {
    packed.insert(packed.end(), edges.begin() + static_cast<std::ptrdiff_t>(y * edgesStride),
                  edges.begin() + static_cast<std::ptrdiff_t>(y * edgesStride + width));
    for (std::size_t x = width; x < edgesStride; ++x) EXPECT_EQ(edges[y * edgesStride + x], 0x77) << "padding written";
  }
  return packed;
}

// Every traced picture, as a pixel array of every format and with padded
// strides: the greys of the 24-bit BMP path. Grey arrays from the grey
// pictures only, as the other formats give the same pixels.
TEST_P(EveryEntryPoint, PixelArraysGiveTheGreysOfTheTwentyFourBitPath) {
  const GoldenCase& c = GetParam();
  // A refused picture has no pixels to load and no greys to compare with, so the test ends here
  // and passes.
  if (c.expectedHash == "-") return;
  TempFolder folder;
  BitmapImage image;
  testing::LoadOrFail(image, c.generated ? folder.Write("in.bmp", InputBytes(c)) : c.input);
  const Bytes expected = GreysOfTwentyFourBitTrace(image);
  Tracer tracer;
  // The grey format carries the red channel alone, which loses nothing only if all three channels
  // agree in every pixel. Both loops stop at the first coloured pixel.
  bool grey = true;
  for (std::int32_t y = 0; y < image.Height() && grey; ++y) {
    for (std::int32_t x = 0; x < image.Width() && grey; ++x) {
      const ColorQuad& p = image.PixelAt(x, y);
      grey = p.red == p.green && p.green == p.blue;
    }
  }
  for (const int format : {BMPTRACE_GRAY8, BMPTRACE_RGB24, BMPTRACE_BGR24, BMPTRACE_RGBA32, BMPTRACE_BGRA32}) {
    if (format == BMPTRACE_GRAY8 && !grey) continue;
    for (const std::size_t pad : {std::size_t{0}, std::size_t{3}}) {
      int status = -1;
      // The two paddings differ, 3 bytes for the pixels and 5 for the edges, so that using one
      // stride in place of the other would show. A picture 9 wide in RGB has strides of 27 and 9
      // without padding, 30 and 14 with it.
      const Bytes got = TracePixelsOf(tracer.get(), image, format, pad, pad == 0 ? 0 : 5, &status);
      ASSERT_EQ(status, BMPTRACE_OK) << bmptrace_message(tracer.get());
      EXPECT_EQ(got, expected) << c.name << ", format " << format << ", padding " << pad;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, EveryEntryPoint, ::testing::ValuesIn(testing::GoldenCases(kData, kGolden)),
                         [](const ::testing::TestParamInfo<GoldenCase>& test) {
                           std::string name = test.param.name;
                           for (char& ch : name) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name. The cast is needed because isalnum is undefined for a
                             // negative char. Names that differ only in replaced characters would
                             // become equal, and GoogleTest refuses duplicates.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A small picture's BMP file.
Bytes SmallBmp() {
  BitmapImage image;
  // Nine pixels of 3 bytes make 27, which is not a multiple of 4, so every stored row carries a
  // padding byte. The size checks of the argument test count on these dimensions.
  EXPECT_TRUE(image.Resize(9, 7));
  for (std::int32_t y = 0; y < 7; ++y) {
    for (std::int32_t x = 0; x < 9; ++x) image.PixelAt(x, y) = Rgb(x * 28, y * 36, (x ^ y) * 30);
  }
  TempFolder folder;
  const std::string path = folder.File("small.bmp");
  EXPECT_TRUE(image.SaveToFile(path.c_str()).ok());
  return testing::ReadBytes(path);
}

TEST(Api, VersionAndReasons) {
  EXPECT_STREQ(bmptrace_version(), BMPTRACE_VERSION_STRING);
  EXPECT_EQ(bmptrace_version_number(), static_cast<std::uint32_t>(BMPTRACE_VERSION_NUMBER));
  EXPECT_STREQ(bmptrace_strerror(BMPTRACE_OK), "success");
  EXPECT_STREQ(bmptrace_strerror(BMPTRACE_E_NOT_BMP), "not a BMP file");
  EXPECT_STREQ(bmptrace_strerror(-1), "unknown status");
  EXPECT_STREQ(bmptrace_strerror(10000), "unknown status");
  // Every code has a text of its own.
  for (int a = 0; a <= BMPTRACE_E_INVALID_ARGUMENT; ++a) {
    for (int b = a + 1; b <= BMPTRACE_E_INVALID_ARGUMENT; ++b) EXPECT_STRNE(bmptrace_strerror(a), bmptrace_strerror(b));
  }
}

TEST(Api, TheMessageGivesTheDetailsOfTheLastFailure) {
  Tracer tracer;
  // A tracer that has not been used yet reports success, not an empty text.
  EXPECT_STREQ(bmptrace_message(tracer.get()), "success");
  TempFolder folder;
  const std::string missing = folder.File("missing.bmp");
  EXPECT_EQ(bmptrace_trace_file(tracer.get(), ApiPath(missing).c_str(), ApiPath(folder.File("o.bmp")).c_str()),
            BMPTRACE_E_CANNOT_OPEN);
  // The reason in brackets is built from strerror at run time, because its wording differs between
  // platforms.
  EXPECT_EQ(std::string(bmptrace_message(tracer.get())), std::string("cannot open (") + std::strerror(ENOENT) + ")");
  Bytes bmp = SmallBmp();
  // The height is the little-endian 32-bit field at offset 22: 14 bytes of file header and 8 into
  // the info header. All four bytes are cleared, so the value is 0 whatever it was.
  bmp[22] = 0;  // height 0
  bmp[23] = bmp[24] = bmp[25] = 0;
  void* out = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(bmptrace_trace_memory(tracer.get(), bmp.data(), bmp.size(), &out, &size), BMPTRACE_E_INVALID_HEIGHT);
  EXPECT_STREQ(bmptrace_message(tracer.get()), "invalid height 0");
  const Bytes good = SmallBmp();
  // The same tracer is used again after two failures: a success must replace the message of the
  // last one. Only this call hands over a block, so `out` is released once.
  EXPECT_EQ(bmptrace_trace_memory(tracer.get(), good.data(), good.size(), &out, &size), BMPTRACE_OK);
  EXPECT_STREQ(bmptrace_message(tracer.get()), "success");
  bmptrace_free(out);
}

// Each bad argument has its own status, and nothing is written.
TEST(Api, BadArgumentsEachHaveTheirOwnStatusAndChangeNothing) {
  Tracer tracer;
  bmptrace_tracer* t = tracer.get();
  const Bytes bmp = SmallBmp();
  // Room for 8 × 8 pixels of 3 bytes, so the smallest stride that fits is 24. The short strides in
  // the table are one less than needed: 23 for the pixels and 7 for the edges.
  std::uint8_t pixels[64 * 3] = {};
  Bytes edges(64, 0xEE);
  const Bytes untouched = edges;
  void* out = reinterpret_cast<void*>(1);
  std::size_t size = 77;
  struct Case {
    const char* what;
    int status;
    int expected;
  };
  // The calls run here, in the order written, while the table is being filled. The loop after it
  // only compares the statuses kept, so the checks of `edges` and of held memory cover all the
  // calls together.
  const Case cases[] = {
      {"no tracer, pixels", bmptrace_trace_pixels(nullptr, pixels, 8, 8, 24, BMPTRACE_RGB24, edges.data(), 8),
       BMPTRACE_E_NULL_ARGUMENT},
      {"no pixels", bmptrace_trace_pixels(t, nullptr, 8, 8, 24, BMPTRACE_RGB24, edges.data(), 8), BMPTRACE_E_NULL_ARGUMENT},
      {"no edges", bmptrace_trace_pixels(t, pixels, 8, 8, 24, BMPTRACE_RGB24, nullptr, 8), BMPTRACE_E_NULL_ARGUMENT},
      {"width 0", bmptrace_trace_pixels(t, pixels, 0, 8, 24, BMPTRACE_RGB24, edges.data(), 8), BMPTRACE_E_INVALID_SIZE},
      {"height -1", bmptrace_trace_pixels(t, pixels, 8, -1, 24, BMPTRACE_RGB24, edges.data(), 8), BMPTRACE_E_INVALID_SIZE},
      {"short stride", bmptrace_trace_pixels(t, pixels, 8, 8, 23, BMPTRACE_RGB24, edges.data(), 8),
       BMPTRACE_E_STRIDE_TOO_SMALL},
      {"short edges stride", bmptrace_trace_pixels(t, pixels, 8, 8, 24, BMPTRACE_RGB24, edges.data(), 7),
       BMPTRACE_E_STRIDE_TOO_SMALL},
      {"overflowing rows", bmptrace_trace_pixels(t, pixels, 8, 1 << 30, SIZE_MAX / 4, BMPTRACE_RGB24, edges.data(), 8),
       BMPTRACE_E_SIZE_OVERFLOW},
      {"overflowing edge rows", bmptrace_trace_pixels(t, pixels, 8, 1 << 30, 24, BMPTRACE_RGB24, edges.data(), SIZE_MAX / 4),
       BMPTRACE_E_SIZE_OVERFLOW},
      {"unknown format", bmptrace_trace_pixels(t, pixels, 8, 8, 24, 0, edges.data(), 8), BMPTRACE_E_INVALID_FORMAT},
      {"format 6", bmptrace_trace_pixels(t, pixels, 8, 8, 24, 6, edges.data(), 8), BMPTRACE_E_INVALID_FORMAT},
      {"no tracer, memory", bmptrace_trace_memory(nullptr, bmp.data(), bmp.size(), &out, &size), BMPTRACE_E_NULL_ARGUMENT},
      {"no input", bmptrace_trace_memory(t, nullptr, bmp.size(), &out, &size), BMPTRACE_E_NULL_ARGUMENT},
      {"no output pointer", bmptrace_trace_memory(t, bmp.data(), bmp.size(), nullptr, &size), BMPTRACE_E_NULL_ARGUMENT},
      {"no size pointer", bmptrace_trace_memory(t, bmp.data(), bmp.size(), &out, nullptr), BMPTRACE_E_NULL_ARGUMENT},
      {"empty input", bmptrace_trace_memory(t, bmp.data(), 0, &out, &size), BMPTRACE_E_INVALID_SIZE},
      {"buffer too small", bmptrace_trace_memory_into(t, bmp.data(), bmp.size(), edges.data(), 64, &size),
       BMPTRACE_E_BUFFER_TOO_SMALL},
      {"no buffer", bmptrace_trace_memory_into(t, bmp.data(), bmp.size(), nullptr, 64, &size), BMPTRACE_E_NULL_ARGUMENT},
      {"no size, output size", bmptrace_output_size(bmp.data(), bmp.size(), nullptr), BMPTRACE_E_NULL_ARGUMENT},
      {"no input, output size", bmptrace_output_size(nullptr, 10, &size), BMPTRACE_E_NULL_ARGUMENT},
      {"no tracer, file", bmptrace_trace_file(nullptr, ApiPath("a").c_str(), ApiPath("b").c_str()), BMPTRACE_E_NULL_ARGUMENT},
      {"no input path", bmptrace_trace_file(t, nullptr, ApiPath("b").c_str()), BMPTRACE_E_NULL_ARGUMENT},
      {"no output path", bmptrace_trace_file(t, ApiPath("a").c_str(), nullptr), BMPTRACE_E_NULL_ARGUMENT},
      {"no threads", bmptrace_set_threads(t, 0), BMPTRACE_E_INVALID_ARGUMENT},
      {"no tracer, threads", bmptrace_set_threads(nullptr, 2), BMPTRACE_E_NULL_ARGUMENT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(edges, untouched);
  // The tracer is still alive at this point, so the check also expects that it keeps no counted
  // memory between calls.
  EXPECT_EQ(platform::HeldBytes(), 0u);
  // A buffer too small tells the size needed, which is the output size.
  std::size_t needed = 0;
  ASSERT_EQ(bmptrace_output_size(bmp.data(), bmp.size(), &needed), BMPTRACE_OK);
  std::size_t told = 0;
  EXPECT_EQ(bmptrace_trace_memory_into(t, bmp.data(), bmp.size(), edges.data(), 64, &told), BMPTRACE_E_BUFFER_TOO_SMALL);
  // The size told is 54 + 196 = 250 bytes, against the 64 offered, so a caller can make room and
  // call again without a separate size query.
  EXPECT_EQ(told, needed);
  EXPECT_EQ(needed, 54u + 28u * 7u);  // 9 pixels of 3 bytes, padded to 28, 7 rows
  // A refused file is refused by the size query with the same status.
  const Bytes notBmp = {'P', 'N'};
  EXPECT_EQ(bmptrace_output_size(notBmp.data(), notBmp.size(), &needed), BMPTRACE_E_NOT_BMP);
  // Null must be accepted by both release calls. There is no result to check; the test only has to
  // get past them.
  bmptrace_destroy(nullptr);
  bmptrace_free(nullptr);
  EXPECT_STREQ(bmptrace_message(nullptr), bmptrace_strerror(BMPTRACE_E_NULL_ARGUMENT));
}

// Pixels that come a band of rows at a time (as the JavaScript package's
// module brings them into its memory) give the bytes of the whole array, in
// both forms, for bands of one row, of a few with a short last band, and of
// more rows than the picture has; the bands are asked for top down, each
// once. A band source without a fetch or rows is refused.
TEST(Api, PixelArraysInBandsGiveTheBytesOfTheWholeArray) {
  constexpr std::int32_t kWidth = 37;
  constexpr std::int32_t kHeight = 29;
  // Four bytes a pixel and 3 of padding make 151, so a band has to be stepped through by its
  // stride and not by the width of its pixels.
  constexpr std::size_t kStride = 4 * kWidth + 3;
  Bytes pixels(kStride * kHeight);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : pixels) {
    // A linear congruential generator with a fixed seed: the same pixels on every run. The
    // unsigned arithmetic wraps by definition, and the top byte is taken because the low bits of
    // such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  PixelArray whole;
  whole.pixels = pixels.data();
  whole.width = kWidth;
  whole.height = kHeight;
  whole.stride = kStride;
  whole.format = PixelFormat::kRgba32;
  // The defaults set no limits and give no workers, so everything runs on the calling thread. That
  // is why the fetch below can add to `asked` without a lock.
  const TraceSettings settings;
  Bytes expected(kWidth * kHeight);
  ASSERT_TRUE(TracePixels(settings, whole, expected.data(), kWidth).ok());

  // The band block and the rows fetched into it, from the whole array.
  struct Source {
    const Bytes* pixels;
    Bytes block;
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;
  };
  for (const StageForm form : {StageForm::kFast, StageForm::kReference}) {
    for (const std::int32_t rows : {1, 4, 64}) {
      // The block holds one band and starts as noise, so a row used without having been fetched
      // would change the result.
      Source source{&pixels, Bytes(kStride * static_cast<std::size_t>(rows), 0x5A), {}};
      PixelBands bands;
      bands.context = &source;
      bands.rows = rows;
      // A lambda without captures converts to the plain function pointer that `fetch` is, so the
      // source has to come in through `context`.
      bands.fetch = [](void* context, std::int32_t first, std::int32_t count) {
        auto& from = *static_cast<Source*>(context);
        from.asked.emplace_back(first, count);
        // Each band is copied to the start of the block, over the one before it. The trace must
        // therefore have finished with a band's pixels before it asks for the next.
        std::copy_n(from.pixels->begin() + static_cast<std::ptrdiff_t>(first * kStride),
                    static_cast<std::size_t>(count) * kStride, from.block.begin());
      };
      PixelArray array = whole;
      // The trace is given the small block and not the whole array, so it can see the picture only
      // through the fetches.
      array.pixels = source.block.data();
      array.bands = &bands;
      Bytes got(kWidth * kHeight);
      ASSERT_TRUE(TracePixels(settings, array, got.data(), kWidth, form).ok());
      EXPECT_EQ(got, expected) << "bands of " << rows;
      std::int32_t next = 0;
      for (const auto& [first, count] : source.asked) {
        EXPECT_EQ(first, next);
        // With 29 rows, bands of 4 come as seven full ones and a last one of 1 row, and bands of
        // 64 as a single one of 29. Starting each where the last ended rules out gaps and repeats,
        // and the check after the loop rules out an early end.
        EXPECT_EQ(count, std::min(rows, kHeight - first));
        next = first + count;
      }
      EXPECT_EQ(next, kHeight) << "bands of " << rows;
    }
  }
  // Bands of no rows with a fetch, and of one row without.
  for (const bool withFetch : {true, false}) {
    PixelBands bands;
    bands.rows = withFetch ? 0 : 1;
    if (withFetch) bands.fetch = [](void*, std::int32_t, std::int32_t) { ADD_FAILURE() << "fetched"; };
    // The copy still points at the whole, valid pixels, so the refusal can come only from the band
    // source.
    PixelArray array = whole;
    array.bands = &bands;
    Bytes got(kWidth * kHeight);
    EXPECT_EQ(TracePixels(settings, array, got.data(), kWidth).problem, Problem::kInvalidArgument);
  }
  EXPECT_EQ(platform::HeldBytes(), 0u);
}

// Every memory request of each entry point fails in turn: the status says
// so, nothing is left behind and nothing stays held.
TEST(Api, RunningOutOfMemoryIsAStatus) {
  const Bytes bmp = SmallBmp();
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", bmp);
  const std::string output = folder.File("out.bmp");
  std::uint8_t pixels[9 * 7 * 4] = {};
  std::uint8_t edges[9 * 7];
  Bytes into(4096);
  using Call = int (*)(bmptrace_tracer*, const Bytes&, const std::string&, const std::string&, std::uint8_t*,
                       std::uint8_t*, Bytes&);
  // Every entry point is wrapped in the same signature, each using only the arguments it needs, so
  // that one loop can drive them all.
  const struct {
    const char* name;
    Call call;
  } entries[] = {
      {"file",
       [](bmptrace_tracer* t, const Bytes&, const std::string& in, const std::string& out, std::uint8_t*, std::uint8_t*,
          Bytes&) { return bmptrace_trace_file(t, ApiPath(in).c_str(), ApiPath(out).c_str()); }},
      {"memory",
       [](bmptrace_tracer* t, const Bytes& b, const std::string&, const std::string&, std::uint8_t*, std::uint8_t*,
          Bytes&) {
         void* out = nullptr;
         std::size_t size = 0;
         const int status = bmptrace_trace_memory(t, b.data(), b.size(), &out, &size);
         // The pointer must be null after every failure and set after a success, so the release
         // that follows is right in both cases.
         EXPECT_EQ(out == nullptr, status != BMPTRACE_OK);
         bmptrace_free(out);
         return status;
       }},
      {"memory into",
       [](bmptrace_tracer* t, const Bytes& b, const std::string&, const std::string&, std::uint8_t*, std::uint8_t*,
          Bytes& buffer) {
         std::size_t size = 0;
         return bmptrace_trace_memory_into(t, b.data(), b.size(), buffer.data(), buffer.size(), &size);
       }},
      {"pixels",
       [](bmptrace_tracer* t, const Bytes&, const std::string&, const std::string&, std::uint8_t* p, std::uint8_t* e,
          Bytes&) { return bmptrace_trace_pixels(t, p, 9, 7, 36, BMPTRACE_BGRA32, e, 9); }},
  };
  for (const auto& entry : entries) {
    bool completed = false;
    // Lets one more request succeed each time until the call completes, so each request has its
    // turn as the first to fail. The bound of 30 only ends the loop if the call never completes.
    for (long allowed = 0; allowed < 30 && !completed; ++allowed) {
      Tracer tracer;
      // Armed after the tracer has been created, so that the failures fall in the traced call and
      // not in the creation.
      platform::FailAllocationsAfter(allowed);
      const int status = entry.call(tracer.get(), bmp, input, output, pixels, edges, into);
      // Switched off before anything is checked, so that no later request is refused.
      platform::FailAllocationsAfter(-1);
      completed = status == BMPTRACE_OK;
      if (!completed) {
        EXPECT_EQ(status, BMPTRACE_E_OUT_OF_MEMORY) << entry.name << ", " << allowed;
        EXPECT_FALSE(testing::FileExists(output)) << entry.name << ", " << allowed;
      }
      EXPECT_EQ(platform::HeldBytes(), 0u) << entry.name << ", " << allowed;
    }
    // This fails if 30 requests were not enough for a trace. When a stage comes to take more
    // blocks, the bound of the loop has to grow with it.
    EXPECT_TRUE(completed) << entry.name;
    (void)std::remove(output.c_str());
  }
}

// Paths have no length limit of their own, and any character: on Windows a
// path goes through the wide calls, so a character that the code page lacks
// (here a CJK one) is no obstacle.
TEST(Api, LongAndNonAsciiPathsAreTraced) {
  TempFolder folder;
  const std::string input = folder.Write(std::string(180, 'i') + ".bmp", SmallBmp());
  std::string deep = folder.path();
  for (int level = 0; level < 3; ++level) {
    deep += "/" + std::string(120, 'd');
    std::filesystem::create_directory(deep);
  }
  const std::string output = deep + "/" + std::string(200, 'o') + ".bmp";
  // The names added to the temporary folder alone make 3 × 121 + 1 + 204 = 568 characters, while
  // no single name exceeds 204, as file systems commonly limit one name to 255 bytes.
  ASSERT_GT(output.size(), 560u);
  Tracer tracer;
  EXPECT_EQ(bmptrace_trace_file(tracer.get(), ApiPath(input).c_str(), ApiPath(output).c_str()), BMPTRACE_OK)
      << bmptrace_message(tracer.get());
  EXPECT_TRUE(testing::FileExists(output));
  // The name is UTF-8 written as escapes, so it does not depend on the encoding of this source. A
  // hex escape takes in every hex digit that follows, so the space before the "c" is needed to end
  // it.
  const std::string named = folder.File("\xe6\x9d\xb1 caf\xc3\xa9.bmp");
  EXPECT_EQ(bmptrace_trace_file(tracer.get(), ApiPath(input).c_str(), ApiPath(named).c_str()), BMPTRACE_OK)
      << bmptrace_message(tracer.get());
  // u8path reads the name as UTF-8. A path made from the plain string would go through the code
  // page on Windows and could miss the file.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(named)));
}

// Eight threads at once, each with its own tracer and pictures (traced on 1
// to 4 threads), and eight threads through BMPTrace at once: every output is
// the golden one.
TEST(Api, ManyThreadsGiveTheBytesOfOne) {
  std::vector<GoldenCase> cases;
  for (const GoldenCase& c : testing::GoldenCases(kData, kGolden)) {
    // The first 48 pictures that are accepted, which gives each of the eight threads of either
    // kind at most six and bounds the time of the test.
    if (c.expectedHash != "-" && cases.size() < 48) cases.push_back(c);
  }
  std::vector<Bytes> inputs;
  for (const GoldenCase& c : cases) inputs.push_back(InputBytes(c));
  TempFolder folder;
  constexpr int kThreads = 8;
  // Sized before the threads start and never resized, and each thread writes only its own
  // elements: thread 3 has 3, 11, 19 and so on. The tracer and BMPTrace threads fill separate
  // vectors, so no lock is needed.
  std::vector<std::string> tracerHashes(cases.size()), exportHashes(cases.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; everything else
    // is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      Tracer tracer;
      // Some of the tracers share each picture among threads of their own.
      EXPECT_EQ(bmptrace_set_threads(tracer.get(), static_cast<std::uint32_t>(1 + t % 4)), BMPTRACE_OK);
      // Files and buffers in turn.
      for (std::size_t i = static_cast<std::size_t>(t); i < cases.size(); i += kThreads) {
        // The index moves in steps of 8, so its evenness is that of the thread number: even
        // threads trace through files, on 1 or 3 threads, and odd ones through memory, on 2 or 4.
        if (i % 2 == 0) {
          // All threads share one folder. The index and the prefix keep the names apart, also from
          // those of the BMPTrace threads, which take the same pictures at the same time.
          const std::string in = folder.File("tracer-in" + std::to_string(i) + ".bmp");
          const std::string out = folder.File("tracer-out" + std::to_string(i) + ".bmp");
          testing::WriteBytes(in, inputs[i]);
          const int status = bmptrace_trace_file(tracer.get(), ApiPath(in).c_str(), ApiPath(out).c_str());
          tracerHashes[i] = status == BMPTRACE_OK ? testing::HashText(testing::ReadBytes(out)) : "-";
          continue;
        }
        void* out = nullptr;
        std::size_t size = 0;
        const int status = bmptrace_trace_memory(tracer.get(), inputs[i].data(), inputs[i].size(), &out, &size);
        tracerHashes[i] = status == BMPTRACE_OK
                              ? testing::HashText(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + size))
                              : "-";
        bmptrace_free(out);
      }
    });
    threads.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < cases.size(); i += kThreads) {
        const std::string in = folder.File("in" + std::to_string(i) + ".bmp");
        const std::string out = folder.File("out" + std::to_string(i) + ".bmp");
        testing::WriteBytes(in, inputs[i]);
        BMPTrace(testing::Wide(in).c_str(), testing::Wide(out).c_str());
        exportHashes[i] = testing::FileExists(out) ? testing::HashText(testing::ReadBytes(out)) : "-";
      }
    });
  }
  // Every thread is joined before the results are read, and before the vectors and the folder they
  // refer to go away.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(tracerHashes[i], cases[i].expectedHash) << cases[i].name;
    EXPECT_EQ(exportHashes[i], cases[i].expectedHash) << cases[i].name;
  }
  // Each thread's tracer is gone by now, so any bytes still counted would have been left behind by
  // a trace.
  EXPECT_EQ(platform::HeldBytes(), 0u);
}

}  // namespace
}  // namespace bmptrace
