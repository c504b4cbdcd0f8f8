// Each fast stage against its literal reference form, in every processor
// form this machine has, on random planes of sizes around the edges of the
// fast forms (too small to work on, partial runs of vector lanes and strips
// of columns), and the integer direction test
// and the single-precision magnitude against the literal atan2 and double
// square root for every pair of responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "platform/cpu_features.h"
#include "platform/workers.h"
#include "support/cpu_forms.h"
#include "support/edge_stages_by_plane.h"
#include "support/planes.h"
#include "trace/edge_class_rows.h"
#include "trace/edge_stages.h"
#include "trace/gradient_rows.h"
#include "trace/luminance.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::ApplyHysteresis;
using testing::ComputeGradients;
using testing::PlanesFixture;
using testing::SuppressNonMaxima;

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// Too small for any stage, just large enough for some, one vector run of 8
// rows and a remainder, one strip of 32 smoothed columns and the next, and a
// tall picture.
const Size kSizes[] = {{1, 1},  {2, 7},   {3, 3},   {4, 9},   {5, 5},   {6, 5},   {5, 6},   {7, 3},
                       {3, 17}, {12, 11}, {36, 12}, {37, 40}, {70, 9},  {9, 70},  {100, 64}, {131, 7}, {200, 150},
                       {530, 12}, {1024, 9},  // rows of 512 cells and more are padded in 4-byte planes
                       {2100, 7},             // and of 2048 and more in the intensity plane
                       {40, 600}};            // the smoothing moves its ring's rows to its start twice

template <typename Cell, typename Value>
void SetCells(const TraceState& state, Plane<Cell>& plane, const std::vector<Value>& cells) {
  std::size_t i = 0;
  for (std::uint32_t x = 0; x < state.width; ++x) {
    for (std::uint32_t y = 0; y < state.height; ++y) plane.At(x, y) = static_cast<Cell>(cells[i++]);
  }
}

template <typename Cell, typename Draw>
std::vector<Cell> RandomCells(const TraceState& state, std::mt19937& random, Draw draw) {
  std::vector<Cell> cells(static_cast<std::size_t>(state.width) * state.height);
  for (Cell& cell : cells) cell = static_cast<Cell>(draw(random));
  return cells;
}

// Runs `stage` in both forms from the same planes and expects the same three
// planes afterwards, bit for bit (floats compared as bits).
void ExpectSameForms(PlanesFixture& planes, void (*stage)(TraceState&, StageForm), const Size& size) {
  const std::vector<std::int32_t> intensity = planes.Intensity();
  const std::vector<std::int32_t> magnitude = planes.Magnitude();
  const std::vector<float> direction = planes.Direction();
  stage(planes.state, StageForm::kReference);
  const std::vector<std::int32_t> referenceIntensity = planes.Intensity();
  const std::vector<std::int32_t> referenceMagnitude = planes.Magnitude();
  const std::vector<float> referenceDirection = planes.Direction();
  SetCells(planes.state, planes.state.intensity, intensity);
  SetCells(planes.state, planes.state.magnitude, magnitude);
  SetCells(planes.state, planes.state.direction, direction);
  stage(planes.state, StageForm::kFast);
  EXPECT_EQ(planes.Intensity(), referenceIntensity) << size.width << " x " << size.height;
  EXPECT_EQ(planes.Magnitude(), referenceMagnitude) << size.width << " x " << size.height;
  const std::vector<float> fastDirection = planes.Direction();
  EXPECT_EQ(0, std::memcmp(fastDirection.data(), referenceDirection.data(), fastDirection.size() * sizeof(float)))
      << size.width << " x " << size.height;
}

// The stages with processor-specific forms, in each form this processor has
// a build of them for.
class FastStageForms : public testing::InEachCpuForm {};
BMPTRACE_IN_EACH_STAGE_CPU_FORM(FastStageForms);

// The reading of stored pixels into the intensity plane, whose row codecs
// have an SSSE3 form too: in every form.
class FastReadingForms : public testing::InEachCpuForm {};
BMPTRACE_IN_EACH_CPU_FORM(FastReadingForms);

// Every grey; black and white only; a few greys whose uniform sums fall on a
// whole number, where the last bit of a sum decides the truncation; and flat
// patches of random greys and of every grey in turn, whose windows are
// uniform inside a patch and mixed at its edges.
constexpr int kSmoothingPatterns = 5;
void FillSmoothingPattern(PlanesFixture& planes, int pattern, std::mt19937& random) {
  const std::int32_t onTheEdge[] = {1, 64, 100, 127, 128, 254};
  if (pattern == 4) {
    for (std::uint32_t x = 0; x < planes.state.width; ++x) {
      for (std::uint32_t y = 0; y < planes.state.height; ++y) {
        planes.state.intensity.At(x, y) = static_cast<std::int32_t>((x / 7 + y / 6 * 11) % 256);
      }
    }
    return;
  }
  if (pattern == 3) {
    std::vector<std::int32_t> patches(64 * 64);
    for (std::int32_t& grey : patches) grey = static_cast<std::int32_t>(random() % 256);
    for (std::uint32_t x = 0; x < planes.state.width; ++x) {
      for (std::uint32_t y = 0; y < planes.state.height; ++y) {
        planes.state.intensity.At(x, y) = patches[(x / 7 % 64) * 64 + y / 6 % 64];
      }
    }
    return;
  }
  SetCells(planes.state, planes.state.intensity, RandomCells<std::int32_t>(planes.state, random, [&](std::mt19937& r) {
             return pattern == 0 ? r() % 256 : pattern == 1 ? 255 * (r() % 2) : onTheEdge[r() % 6];
           }));
}

TEST_P(FastStageForms, SmoothingMatchesTheReference) {
  std::mt19937 random(1);
  for (const Size& size : kSizes) {
    for (int pattern = 0; pattern < kSmoothingPatterns; ++pattern) {
      PlanesFixture planes(size.width, size.height);
      FillSmoothingPattern(planes, pattern, random);
      ExpectSameForms(planes, SmoothIntensity, size);
    }
  }
}

// A strip of 32 whole columns copies its rows into its ring and back 32
// cells at a time, through histories of earlier rows that go on from tile to
// tile of its steps: one strip just whole and one a column short, a whole
// strip and a part of one, and two whole; pictures whose rows all go back
// at the strip's end, and taller ones; tiles of steps taken by several
// threads, many strips for few places, and rings moved several times.
TEST_P(FastStageForms, SmoothingOfWholeStripsMatchesTheReferenceOnEveryCount) {
  const Size sizes[] = {{35, 103}, {36, 5},   {36, 6},    {36, 100},  {36, 101}, {67, 102},
                        {68, 103}, {68, 104}, {100, 300}, {290, 260}, {36, 700}};
  std::mt19937 random(5);
  platform::Workers* workers = platform::CreateWorkers();
  for (const Size& size : sizes) {
    for (int pattern = 0; pattern < kSmoothingPatterns; ++pattern) {
      PlanesFixture planes(size.width, size.height);
      FillSmoothingPattern(planes, pattern, random);
      const std::vector<std::int32_t> intensity = planes.Intensity();
      SmoothIntensity(planes.state, StageForm::kReference);
      const std::vector<std::int32_t> reference = planes.Intensity();
      for (const std::uint32_t threads : {1u, 2u, 7u}) {
        SetCells(planes.state, planes.state.intensity, intensity);
        planes.state.threads = threads;
        planes.state.workers = threads > 1 ? workers : nullptr;
        SmoothIntensity(planes.state, StageForm::kFast);
        EXPECT_EQ(planes.Intensity(), reference)
            << size.width << " x " << size.height << " on " << threads << " threads";
      }
    }
  }
  platform::DestroyWorkers(workers);
}

// The fast smoothing divides weighted sums by 159 with a multiplication and a
// shift; the two agree for every sum a window can have.
TEST(FastStages, SmoothingQuotientIsExactForEverySum) {
  std::uint32_t wrong = 0;
  for (std::uint32_t n = 0; n <= 159 * 255; ++n) {
    const std::uint64_t product = static_cast<std::uint64_t>(n) * kSmoothingQuotientFactor;
    wrong += product > UINT32_MAX || (product >> kSmoothingQuotientShift) != n / 159;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(FastStageForms, GradientsMatchTheReference) {
  std::mt19937 random(2);
  for (const Size& size : kSizes) {
    // Black and white cells reach responses of ±1020; all greys give the rest.
    for (const int levels : {256, 2}) {
      PlanesFixture planes(size.width, size.height);
      SetCells(planes.state, planes.state.intensity,
               RandomCells<std::int32_t>(planes.state, random, [&](std::mt19937& r) { return levels == 2 ? 255 * (r() % 2) : r() % 256; }));
      ExpectSameForms(planes, ComputeGradients, size);
    }
  }
}

TEST_P(FastStageForms, SuppressionMatchesTheReference) {
  std::mt19937 random(3);
  const float directions[] = {0.0f, 45.0f, 90.0f, 135.0f, -1.0f, 30.0f};  // 30: no direction, like -1
  for (const Size& size : kSizes) {
    PlanesFixture planes(size.width, size.height);
    // Few magnitudes, so that neighbours are often equal.
    SetCells(planes.state, planes.state.magnitude, RandomCells<std::int32_t>(planes.state, random, [](std::mt19937& r) { return r() % 4; }));
    SetCells(planes.state, planes.state.direction, RandomCells<float>(planes.state, random, [&](std::mt19937& r) { return directions[r() % 6]; }));
    SetCells(planes.state, planes.state.intensity, RandomCells<std::int32_t>(planes.state, random, [](std::mt19937& r) { return r() % 256; }));
    ExpectSameForms(planes, SuppressNonMaxima, size);
  }
}

TEST_P(FastStageForms, HysteresisMatchesTheReference) {
  std::mt19937 random(4);
  for (const Size& size : kSizes) {
    for (const int spread : {30, 200}) {  // mostly weak cells, and few strong ones among many below
      PlanesFixture planes(size.width, size.height);
      SetCells(planes.state, planes.state.magnitude, RandomCells<std::int32_t>(planes.state, random, [&](std::mt19937& r) {
                 return spread == 30 ? 58 + static_cast<int>(r() % 30) : static_cast<int>(r() % 90) + (r() % 50 == 0 ? 100 : 0);
               }));
      SetCells(planes.state, planes.state.intensity, RandomCells<std::int32_t>(planes.state, random, [](std::mt19937& r) { return r() % 256; }));
      ExpectSameForms(planes, ApplyHysteresis, size);
    }
  }
}

// The one sweep of the fast form against the three reference stages in turn:
// the same edge map, though the sweep's magnitude and direction planes hold
// only their last rows, and start out holding anything.
TEST_P(FastStageForms, OneSweepMarksTheSameEdgesAsTheThreeStages) {
  std::mt19937 random(7);
  // Besides kSizes: rows of 16 classes and a part, rows of 32 thresholded
  // cells and a part (inside the ring of two, 4 columns fewer), and a run of
  // 512 of them and a part; rows just short of 128 cells, from which the
  // avx2 form keeps bits of the classes, and rows whose last cells end a word
  // of 64 bits, just fill one, or spill one or two cells into the next.
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  for (const std::uint32_t width :
       {17u, 18u, 19u, 33u, 35u, 127u, 128u, 129u, 161u, 191u, 192u, 193u, 194u, 256u, 257u, 515u, 516u, 517u, 548u}) {
    sizes.push_back({width, 8});
  }
  for (const Size& size : sizes) {
    // Any grey; black and white (the largest responses); small differences,
    // whose magnitudes fall around both thresholds.
    for (const int levels : {256, 2, 24}) {
      PlanesFixture planes(size.width, size.height);
      const std::vector<std::int32_t> smoothed = RandomCells<std::int32_t>(
          planes.state, random, [&](std::mt19937& r) { return levels == 2 ? 255 * (r() % 2) : r() % levels; });
      SetCells(planes.state, planes.state.intensity, smoothed);
      MarkEdges(planes.state, StageForm::kReference);
      const std::vector<std::int32_t> reference = planes.Intensity();
      SetCells(planes.state, planes.state.intensity, smoothed);
      ASSERT_TRUE(planes.state.magnitude.Create(size.width, SweepMagnitudeRows(size.height)));
      ASSERT_TRUE(planes.state.direction.Create(size.width, std::min(kDirectionRows, size.height)));
      for (std::uint32_t y = 0; y < SweepMagnitudeRows(size.height); ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) planes.state.magnitude.At(x, y) = static_cast<std::int32_t>(random() % 200);
      }
      for (std::uint32_t y = 0; y < std::min(kDirectionRows, size.height); ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) planes.state.direction.At(x, y) = 45.0f;
      }
      MarkEdges(planes.state, StageForm::kFast);
      EXPECT_EQ(planes.Intensity(), reference) << size.width << " x " << size.height << ", " << levels << " levels";
    }
  }
}

// The magnitudes agree for any whole number below 2^24, not only for these:
// the single-precision square root is correctly rounded, and so is the
// literal double root rounded to single precision, since 53 >= 2 × 24 + 2
// bits make that double rounding innocuous (see MagnitudesOf). The directions
// agree because the bounds of the integer test separate the literal sectors
// (gradient_rows.h). Both claims are checked here on every pair.
TEST(FastStages, DirectionAndMagnitudeAgreeWithTheLiteralFormsForEveryPair) {
  int mismatches = 0;
  for (std::int32_t h = -1020; h <= 1020; ++h) {
    for (std::int32_t v = -1020; v <= 1020; ++v) {
      const float fh = static_cast<float>(h);
      const float fv = static_cast<float>(v);
      const std::int32_t direction = QuantizeAngle(GradientAngle(fh, fv));
      const std::int32_t magnitude = GradientMagnitude(fh, fv);
      const std::int32_t fastDirection = Direction(h, v);
      const std::int32_t fastMagnitude = MagnitudesOf(h * h + v * v);
      if ((fastDirection != direction || fastMagnitude != magnitude) && ++mismatches <= 5) {
        ADD_FAILURE() << "H " << h << ", V " << v << ": direction " << fastDirection << " instead of " << direction
                      << ", magnitude " << fastMagnitude << " instead of " << magnitude;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Inside the ring the sweep takes each cell's class among the thresholds from
// its responses with their sizes capped, in 16-bit lanes
// (edge_class_rows.h): the class of the literal magnitude for every pair.
TEST(FastStages, CappedResponsesKeepTheClassOfEveryPair) {
  int mismatches = 0;
  for (std::int32_t h = -1020; h <= 1020; ++h) {
    for (std::int32_t v0 = -1020; v0 <= 1020; v0 += 16) {
      Shorts16 hs;
      Shorts16 vs;
      for (int e = 0; e < 16; ++e) {
        hs[e] = static_cast<std::int16_t>(h);
        vs[e] = static_cast<std::int16_t>(std::min(v0 + e, 1020));
      }
      const Shorts16 classes = ClassOfResponses(hs, vs);
      for (int e = 0; e < 16; ++e) {
        const std::int32_t m = GradientMagnitude(static_cast<float>(h), static_cast<float>(vs[e]));
        const std::int32_t expected = m < kLowThreshold    ? 0
                                      : m == kLowThreshold ? 1
                                      : m < kHighThreshold ? 2
                                      : m == kHighThreshold ? 3
                                                            : 4;
        if (classes[e] != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "H " << h << ", V " << vs[e] << ": class " << classes[e] << " instead of " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

#ifdef BMPTRACE_CPU_AVX2_FORM
// The class of the literal magnitude of responses h and v.
std::int32_t LiteralClass(std::int32_t h, std::int32_t v) {
  const std::int32_t m = GradientMagnitude(static_cast<float>(h), static_cast<float>(v));
  return m < kLowThreshold ? 0 : m == kLowThreshold ? 1 : m < kHighThreshold ? 2 : m == kHighThreshold ? 3 : 4;
}

// The bit rows of the avx2 form (edge_class_rows.h) of a row of classes.
std::vector<std::uint8_t> BitsOfClasses(const std::vector<std::uint8_t>& classes) {
  const auto width = static_cast<std::uint32_t>(classes.size());
  const std::uint64_t rowBytes = 8 * ClassBitWords(width);
  std::vector<std::uint8_t> bits(width, 0);
  const int values[3] = {4, 0, 2};
  for (std::uint32_t x = 0; x < width; ++x) {
    for (int r = 0; r < 3; ++r) {
      // Cells 0 and width - 1 are of no class: no bit is set.
      if (x > 0 && x + 1 < width && classes[x] == values[r]) bits[r * rowBytes + x / 8] |= 1 << (x % 8);
    }
  }
  return bits;
}

// The avx2 classes, as bytes and as bits, against the portable form cell by
// cell, on rows in which the window of every third cell gives one pair of
// responses, checked against the literal magnitude: every pair of sizes up to
// 126 (with H and V of one parity, as in every window), the largest
// responses capped well beyond both thresholds; then random greys.
TEST(FastStages, Avx2ClassesOfEveryPairMatchThePortableForm) {
  if (platform::BestCpuForm() != platform::CpuForm::kAvx2) GTEST_SKIP() << "no avx2 on this processor";
  std::vector<std::uint8_t> up(1, 128);
  std::vector<std::uint8_t> mid(1, 128);
  std::vector<std::uint8_t> down(1, 128);
  std::vector<std::int32_t> expected(1, 0);
  for (std::int32_t h = -126; h <= 126; ++h) {
    for (std::int32_t v = -126; v <= 126; ++v) {
      if ((h - v) % 2 != 0) continue;
      // h = s + 2k and v = 2w - s from the left, centre and right columns.
      const std::int32_t s = h & 1;
      const std::int32_t k = (h - s) / 2;
      const std::int32_t w = (v + s) / 2;
      auto column = [](std::int32_t a, std::int32_t b, std::int32_t c) { return std::vector<std::int32_t>{a, b, c}; };
      const std::vector<std::int32_t> columns[3] = {column(128 + s, 128 + k, 128), column(128, 128, 128 + w),
                                                    column(128, 128, 128)};
      for (const std::vector<std::int32_t>& c : columns) {
        up.push_back(static_cast<std::uint8_t>(c[0]));
        mid.push_back(static_cast<std::uint8_t>(c[1]));
        down.push_back(static_cast<std::uint8_t>(c[2]));
      }
      expected.push_back(LiteralClass(h, v));
    }
  }
  std::mt19937 random(3);
  for (int i = 0; i < 3001; ++i) {
    for (std::vector<std::uint8_t>* row : {&up, &mid, &down}) row->push_back(static_cast<std::uint8_t>(random()));
  }
  for (std::vector<std::uint8_t>* row : {&up, &mid, &down}) row->push_back(0);
  const auto width = static_cast<std::uint32_t>(up.size());
  std::vector<std::uint8_t> portable(width, 0);
  std::vector<std::uint8_t> avx2(width, 0);
  ClassRow(up.data(), mid.data(), down.data(), width, portable.data());
  ClassRowAvx2(up.data(), mid.data(), down.data(), width, avx2.data());
  for (std::size_t i = 1; i < expected.size(); ++i) {
    ASSERT_EQ(portable[3 * i - 1], expected[i]) << "pair " << i;
  }
  EXPECT_EQ(avx2, portable);
  std::vector<std::uint8_t> bits(width, 0xA5);
  ClassBitsRowAvx2(up.data(), mid.data(), down.data(), width, bits.data());
  bits.resize(24 * ClassBitWords(width));
  std::vector<std::uint8_t> expectedBits = BitsOfClasses(portable);
  expectedBits.resize(bits.size());
  EXPECT_EQ(bits, expectedBits);
}

// The avx2 threshold on bits of classes against the threshold on classes, on
// random classes of every kind with few strong cells, so that a window's one
// strong cell often lies across the end of a word of bits: rows from
// kClassBitsFrom cells on, ending in and just beyond a word.
TEST(FastStages, Avx2ThresholdOnBitsMatchesTheThresholdOnClasses) {
  if (platform::BestCpuForm() != platform::CpuForm::kAvx2) GTEST_SKIP() << "no avx2 on this processor";
  std::mt19937 random(5);
  for (const std::uint32_t width : {128u, 129u, 130u, 191u, 192u, 193u, 194u, 255u, 256u, 257u, 1000u}) {
    for (int trial = 0; trial < 100; ++trial) {
      std::vector<std::uint8_t> classes[5];
      std::vector<std::uint8_t> bits[5];
      for (int r = 0; r < 5; ++r) {
        classes[r].assign(width, 0);
        for (std::uint32_t x = 1; x + 1 < width; ++x) {
          classes[r][x] = static_cast<std::uint8_t>(random() % 16 == 0 ? 4 : random() % 4);
        }
        bits[r] = BitsOfClasses(classes[r]);
      }
      const std::uint8_t* const classRows[5] = {classes[0].data(), classes[1].data(), classes[2].data(),
                                                classes[3].data(), classes[4].data()};
      const std::uint8_t* const bitRows[5] = {bits[0].data(), bits[1].data(), bits[2].data(), bits[3].data(),
                                              bits[4].data()};
      std::vector<std::uint8_t> expected(width, 7);
      std::vector<std::uint8_t> actual(width, 7);
      ClassHysteresisRow(classRows, width, expected.data());
      ClassBitsHysteresisRowAvx2(bitRows, bits[2].data(), width, actual.data());
      ASSERT_EQ(actual, expected) << width << " cells, trial " << trial;
    }
  }
}
#endif

// A slope |V| / |H| as a fraction of whole numbers.
struct Slope {
  std::int64_t rise;
  std::int64_t run;
};
bool Below(const Slope& a, const Slope& b) { return a.rise * b.run < b.rise * a.run; }

// The fraction of smallest denominator strictly between `low` and `high`:
// down the Stern–Brocot tree from 0/1 and 1/0, each mediant of the two ends
// replacing the end on its side, until one lies between.
Slope SimplestBetween(const Slope& low, const Slope& high) {
  Slope left{0, 1};
  Slope right{1, 0};
  for (;;) {
    const Slope mediant{left.rise + right.rise, left.run + right.run};
    if (!Below(low, mediant)) {
      left = mediant;
    } else if (!Below(mediant, high)) {
      right = mediant;
    } else {
      return mediant;
    }
  }
}

// The bounds of the integer direction test (gradient_rows.h) derived from the
// literal form: for each side of H = 0 and each sector boundary, the steepest
// slope of a pair in range that the literal angle puts below the boundary
// and the flattest it puts above must not overlap, and the bound is the
// simplest fraction between them.
TEST(FastStages, DirectionBoundsFollowFromTheLiteralSectors) {
  for (const int side : {1, -1}) {
    Slope flatBelow{0, 1};  // the steepest slope in sector 0
    Slope flatAbove{1, 0};  // the flattest outside it
    Slope steepBelow{0, 1};  // the steepest slope outside sector 90
    Slope steepAbove{1, 0};  // the flattest in it
    for (std::int32_t ah = 1; ah <= 1020; ++ah) {
      for (std::int32_t av = 1; av <= 1020; ++av) {
        const Slope slope{av, ah};
        const std::int32_t direction = QuantizeAngle(GradientAngle(static_cast<float>(side * ah), static_cast<float>(av)));
        Slope& flat = direction == 0 ? flatBelow : flatAbove;
        Slope& steep = direction != 90 ? steepBelow : steepAbove;
        if (direction == 0 ? Below(flat, slope) : Below(slope, flat)) flat = slope;
        if (direction != 90 ? Below(steep, slope) : Below(slope, steep)) steep = slope;
      }
    }
    ASSERT_TRUE(Below(flatBelow, flatAbove)) << side;
    ASSERT_TRUE(Below(steepBelow, steepAbove)) << side;
    const Slope flat = SimplestBetween(flatBelow, flatAbove);
    const Slope steep = SimplestBetween(steepBelow, steepAbove);
    const SlopeBound& flatBound = side > 0 ? kFlatRight : kFlatLeft;
    const SlopeBound& steepBound = side > 0 ? kSteepRight : kSteepLeft;
    EXPECT_EQ(flat.rise, flatBound.rise) << (side > 0 ? "H > 0" : "H < 0") << ": " << flat.rise << " / " << flat.run;
    EXPECT_EQ(flat.run, flatBound.run) << (side > 0 ? "H > 0" : "H < 0") << ": " << flat.rise << " / " << flat.run;
    EXPECT_EQ(steep.rise, steepBound.rise) << (side > 0 ? "H > 0" : "H < 0") << ": " << steep.rise << " / " << steep.run;
    EXPECT_EQ(steep.run, steepBound.run) << (side > 0 ? "H > 0" : "H < 0") << ": " << steep.rise << " / " << steep.run;
  }
}

// Every one of the 2^24 colours, in a random alpha, through the luminance of
// the fast trace of a pixel array, in each form: 4097 × 4096 pixels, so that the last pixel
// of each row is left to the pixel-by-pixel tail after the runs of four.
TEST_P(FastStageForms, LuminanceOfEveryColourMatchesTheReference) {
  const std::int32_t width = 4097;
  const std::int32_t height = 4096;
  BitmapImage image;
  ASSERT_TRUE(image.Resize(width, height));
  std::mt19937 random(5);
  for (std::int32_t y = 0; y < height; ++y) {
    ColorQuad* row = image.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t colour = static_cast<std::uint32_t>(y * width + x) & 0xFFFFFF;
      row[x] = ColorQuad{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                         static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(random())};
    }
  }
  std::vector<std::int32_t> reference;
  {
    PlanesFixture planes(width, height);
    FillIntensityReference(planes.state, image);
    reference = planes.Intensity();
  }
  // The grid's colours are blue, green, red and alpha bytes: a pixel array
  // of that format, read where it lies.
  PixelArray array;
  array.pixels = reinterpret_cast<const std::uint8_t*>(image.Row(0));
  array.width = width;
  array.height = height;
  array.stride = static_cast<std::size_t>(image.Pitch() * sizeof(ColorQuad));
  array.format = PixelFormat::kBgra32;
  TraceState state;
  state.width = width;
  state.height = height;
  ASSERT_TRUE(state.intensity.Create(width, height));
  FillIntensityFromPixels(state, array);
  std::uint64_t wrong = 0;
  std::size_t i = 0;
  for (std::uint32_t x = 0; x < state.width; ++x) {
    for (std::uint32_t y = 0; y < state.height; ++y) wrong += state.intensity.At(x, y) != reference[i++];
  }
  EXPECT_EQ(wrong, 0u);
  ReleasePlanes(state);
}


// Every colour as the stored pixels of 24-bit rows of 4097, and runs of every
// length up to 70 of colours whose weighted sum 587 G + 299 R + 114 B is a
// multiple of 1000 (greys among them) mixed with others, as colours and as
// stored pixels of 24 and of 32 bits (in the forms that read those
// straight; the fourth byte of a 32-bit pixel, which takes no part, random):
// each in a block of exactly its bytes, so that a read past the end shows
// under the address sanitizer.
TEST_P(FastStageForms, LuminanceOfStoredPixelsAndShortRunsMatchesTheReference) {
  const GreyOf quads = SelectLuminance(GetParam());
  const GreyOfStored24 stored24 = SelectStoredLuminance24(GetParam());
  const GreyOfStored32 stored32 = SelectStoredLuminance32(GetParam());
  std::mt19937 random(9);
  // The colours as quads (0 bytes a pixel) or as stored pixels of 3 or 4 bytes.
  const auto expectSame = [&](const std::vector<ColorQuad>& colours, int pixelBytes) {
    const std::uint64_t count = colours.size();
    std::vector<std::uint8_t> cells(count);
    if (pixelBytes == 0) {
      quads(colours.data(), count, cells.data());
    } else {
      std::vector<std::uint8_t> bytes(static_cast<std::uint64_t>(pixelBytes) * count);
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* pixel = bytes.data() + static_cast<std::uint64_t>(pixelBytes) * i;
        pixel[0] = colours[i].blue;
        pixel[1] = colours[i].green;
        pixel[2] = colours[i].red;
        if (pixelBytes == 4) pixel[3] = static_cast<std::uint8_t>(random());
      }
      if (pixelBytes == 3) {
        stored24(bytes.data(), count, cells.data());
      } else {
        stored32(bytes.data(), count, cells.data());
      }
    }
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < count; ++i) wrong += cells[i] != static_cast<std::uint8_t>(Luminance(colours[i]));
    return wrong;
  };
  std::uint64_t wrong = 0;
  std::vector<ColorQuad> row;
  for (std::uint32_t colour = 0; stored24 != nullptr && colour < (1u << 24); ++colour) {
    row.push_back(ColorQuad{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                            static_cast<std::uint8_t>(colour >> 16), 0});
    if (row.size() == 4097 || colour + 1 == (1u << 24)) {
      wrong += expectSame(row, 3);
      row.clear();
    }
  }
  EXPECT_EQ(wrong, 0u) << "every colour, stored";

  std::vector<ColorQuad> multiples;
  for (std::uint32_t colour = 0; colour < (1u << 24); colour += 7) {
    const ColorQuad pixel{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                          static_cast<std::uint8_t>(colour >> 16), 0};
    if (WeightedSum(pixel) % 1000 == 0) multiples.push_back(pixel);
  }
  for (std::uint64_t length = 1; length <= 70; ++length) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<ColorQuad> colours(length);
      for (ColorQuad& pixel : colours) {
        const std::uint32_t kind = random() % 3;
        const auto v = static_cast<std::uint8_t>(random());
        pixel = kind == 0   ? Rgb(v, v, v)
                : kind == 1 ? multiples[random() % multiples.size()]
                            : ColorQuad{v, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), v};
      }
      EXPECT_EQ(expectSame(colours, 0), 0u) << length << " colours";
      if (stored24 != nullptr) {
        EXPECT_EQ(expectSame(colours, 3), 0u) << length << " stored pixels of 24 bits";
      }
      if (stored32 != nullptr) {
        EXPECT_EQ(expectSame(colours, 4), 0u) << length << " stored pixels of 32 bits";
      }
    }
  }
}

// 24-bit files of widths 1 to 70, whole and cut short, read into the
// intensity plane by the fast form as by the reference form.
TEST_P(FastReadingForms, StoredPixelsReadIntoTheSameIntensity) {
  std::mt19937 random(4);
  const std::int32_t height = 3;
  for (std::int32_t width = 1; width <= 70; ++width) {
    BitmapImage picture;
    ASSERT_TRUE(picture.Resize(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const auto v = static_cast<std::uint8_t>(random());
        picture.Row(y)[x] = random() % 2 == 0 ? Rgb(v, v, v) : Rgb(v, static_cast<std::uint8_t>(random()), 40);
      }
    }
    std::vector<std::uint8_t> file(64 + 4 * static_cast<std::size_t>(width + 1) * height);
    std::uint64_t size = 0;
    ASSERT_TRUE(picture.SaveToMemory(file.data(), file.size(), size).ok());
    for (const std::uint64_t cut : {size, size - 3 * static_cast<std::uint64_t>(width) / 2 - 1}) {
      // The file's bytes alone, so that a read past them shows.
      const std::vector<std::uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      PictureSource source;
      source.bytes = bytes.data();
      source.size = bytes.size();
      TraceState reference;
      ASSERT_TRUE(LoadIntensity(reference, source, Admission{}, StageForm::kReference).ok());
      TraceState fast;
      ASSERT_TRUE(LoadIntensity(fast, source, Admission{}, StageForm::kFast).ok());
      for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* expected = reference.intensity.Row(static_cast<std::uint32_t>(y));
        const std::uint8_t* row = fast.intensity.Row(static_cast<std::uint32_t>(y));
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + width), std::vector<std::uint8_t>(expected, expected + width))
            << width << " wide, cut " << cut << ", row " << y;
      }
      ReleasePlanes(reference);
      ReleasePlanes(fast);
    }
  }
}

}  // namespace
}  // namespace bmptrace
