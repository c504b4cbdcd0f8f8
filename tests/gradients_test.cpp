// Gradient magnitude and direction. The 3 × 3 pictures are not smoothed, so
// the centre cell sees the luminance directly; the angles are the exact
// single-precision values the degree factor gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/math.h"
#include "support/fnv1a.h"

#include "support/edge_stages_by_plane.h"
#include "support/planes.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::ComputeGradients;
using testing::PlanesFixture;

TEST(Gradients, TheDegreeFactorIs180Over3Point14159) {
  std::uint64_t bits;
  std::memcpy(&bits, &kDegreeFactor, sizeof bits);
  EXPECT_EQ(bits, 0x404CA5DDB05CC3E9u);
}

struct ThreeByThreeCase {
  const char* name;
  int cells[3][3];  // [y][x]
  float h, v;
  int magnitude;
  float angle;
  float direction;
};

void PrintTo(const ThreeByThreeCase& c, std::ostream* out) { *out << c.name; }

class ThreeByThreeTest : public ::testing::TestWithParam<ThreeByThreeCase> {};

TEST_P(ThreeByThreeTest, CentreCell) {
  const ThreeByThreeCase& c = GetParam();
  PlanesFixture planes(3, 3);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) planes.state.intensity.At(x, y) = c.cells[y][x];
  }
  SmoothIntensity(planes.state);
  ComputeGradients(planes.state);
  const float h = ConvolveAt(planes.state.intensity, kHorizontalKernel, 3, 1.0f, 1, 1);
  const float v = ConvolveAt(planes.state.intensity, kVerticalKernel, 3, 1.0f, 1, 1);
  EXPECT_EQ(h, c.h);
  EXPECT_EQ(v, c.v);
  EXPECT_EQ(GradientAngle(h, v), c.angle);
  EXPECT_EQ(planes.state.magnitude.At(1, 1), c.magnitude);
  EXPECT_EQ(planes.state.direction.At(1, 1), c.direction);
  // Only the centre is written; the frame stays zero.
  for (std::uint32_t x = 0; x < 3; ++x) {
    for (std::uint32_t y = 0; y < 3; ++y) {
      if (x == 1 && y == 1) continue;
      EXPECT_EQ(planes.state.magnitude.At(x, y), 0);
      EXPECT_EQ(planes.state.direction.At(x, y), 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ThreeByThreeTest,
    ::testing::Values(
        ThreeByThreeCase{"uniform", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, 0, 0, 0, 0.0f, 0},
        ThreeByThreeCase{"leftColumn", {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, 1020, 0, 1020, 0.0f, 0},
        // atan2 gives pi; times the factor it is above 180 and in no sector.
        ThreeByThreeCase{"rightColumn", {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}}, -1020, 0, 1020, 180.00015258789062f, -1},
        ThreeByThreeCase{"topRow", {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}}, 0, -1020, 1020, -90.00007629394531f, 90},
        ThreeByThreeCase{"bottomRow", {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, 0, 1020, 1020, 90.00007629394531f, 90},
        ThreeByThreeCase{"lowerLeft", {{0, 0, 0}, {0, 0, 0}, {255, 0, 0}}, 255, 255, 360, 45.000038146972656f, 45},
        ThreeByThreeCase{"upperRight", {{0, 0, 255}, {0, 0, 0}, {0, 0, 0}}, -255, -255, 360, -135.00010681152344f, 45},
        ThreeByThreeCase{"upperLeft", {{255, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 255, -255, 360, -45.000038146972656f, 135},
        ThreeByThreeCase{"lowerRight", {{0, 0, 0}, {0, 0, 0}, {0, 0, 255}}, -255, 255, 360, 135.00010681152344f, 135}),
    [](const ::testing::TestParamInfo<ThreeByThreeCase>& test) { return std::string(test.param.name); });

TEST(QuantizeAngle, SectorBoundaries) {
  const struct {
    float angle;
    int direction;
  } cases[] = {
      {0.0f, 0},    {22.5f, 0},     {-22.5f, 0},   {67.5f, 45},  {-67.5f, 90},  {112.5f, 90},
      {-112.5f, 45}, {157.5f, 0},   {-157.5f, 0},  {180.0f, 0},  {-180.0f, 0},  {22.500002f, 45},
      {-22.500002f, 135}, {90.0f, 90}, {135.0f, 135}, {-45.0f, 135}, {-135.0f, 45},
      {180.00015258789062f, -1}, {-180.00015258789062f, -1}, {1000.0f, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(QuantizeAngle(c.angle), c.direction) << c.angle;
}

TEST(AngleInRanges, ClosedIntervals) {
  EXPECT_TRUE(AngleInRanges(1.0f, 1.0f, 2.0f, 5.0f, 6.0f));
  EXPECT_TRUE(AngleInRanges(2.0f, 1.0f, 2.0f, 5.0f, 6.0f));
  EXPECT_TRUE(AngleInRanges(6.0f, 1.0f, 2.0f, 5.0f, 6.0f));
  EXPECT_FALSE(AngleInRanges(3.0f, 1.0f, 2.0f, 5.0f, 6.0f));
  EXPECT_FALSE(AngleInRanges(0.99999994f, 1.0f, 2.0f, 5.0f, 6.0f));
}

// Every pair of responses a picture can give: the direction is -1 exactly for
// V = 0 and H < 0, and no angle falls on a sector boundary. The last bits of
// atan2 differ between C libraries, so the sector must not hang on them: an
// atan2 result two steps of a double above or below the one here gives the
// same sector for every pair. (Some angles lie one float step from a
// boundary, e.g. H = -239, V = -577, but their double value is far from the
// rounding point.) The directions of all pairs, in order, have one digest on
// every target.
TEST(Gradients, EveryPairOfResponses) {
  const float boundaries[] = {22.5f, 67.5f, 112.5f, 157.5f, 180.0f};
  std::uint64_t digest = testing::kFnv1a64Start;
  int nearBoundaries = 0;
  for (int h = -1020; h <= 1020; ++h) {
    for (int v = -1020; v <= 1020; ++v) {
      const float angle = GradientAngle(static_cast<float>(h), static_cast<float>(v));
      for (float b : boundaries) {
        ASSERT_NE(angle, b) << h << "," << v;
        ASSERT_NE(angle, -b) << h << "," << v;
      }
      const int direction = QuantizeAngle(angle);
      ASSERT_EQ(direction == -1, v == 0 && h < 0) << h << "," << v;
      // Two steps of a double move the angle by far less than a hundredth of
      // a degree, so only an angle that near a boundary can change its
      // sector; the others need no second atan2 (which takes most of this
      // test's time where the arithmetic is emulated).
      bool nearBoundary = false;
      for (float b : boundaries) {
        nearBoundary = nearBoundary || std::fabs(angle - b) < 0.01f || std::fabs(angle + b) < 0.01f;
      }
      if (nearBoundary) {
        ++nearBoundaries;
        const double radians = platform::Atan2(static_cast<double>(v), static_cast<double>(h));
        double above = radians;
        double below = radians;
        for (int step = 0; step < 2; ++step) {
          above = std::nextafter(above, 4.0);
          below = std::nextafter(below, -4.0);
          ASSERT_EQ(QuantizeAngle(static_cast<float>(above * kDegreeFactor)), direction) << h << "," << v;
          ASSERT_EQ(QuantizeAngle(static_cast<float>(below * kDegreeFactor)), direction) << h << "," << v;
        }
      }
      const std::int8_t stored = static_cast<std::int8_t>(direction);
      digest = testing::Fnv1a64(&stored, 1, digest);
    }
  }
  EXPECT_EQ(digest, 0x49d4705ae76eb2f3u);
  // The pairs that had the second look: the 1020 of V = 0 and H < 0 (just
  // past 180 degrees) among them.
  EXPECT_GT(nearBoundaries, 1020);
}

TEST(Gradients, Magnitudes) {
  EXPECT_EQ(GradientMagnitude(0, 0), 0);
  EXPECT_EQ(GradientMagnitude(3, 4), 5);
  EXPECT_EQ(GradientMagnitude(-1020, 510), 1140);  // the largest a picture gives
  EXPECT_EQ(GradientMagnitude(1, 1), 1);            // 1.414... truncated
  EXPECT_EQ(GradientMagnitude(255, 255), 360);
}

TEST(Gradients, PicturesBelowThreePixelsAreLeftAlone) {
  for (const auto& size : {std::pair{2u, 9u}, {9u, 2u}, {1u, 1u}}) {
    PlanesFixture planes(size.first, size.second);
    planes.FillIntensity(9);
    planes.state.intensity.At(0, 0) = 255;
    planes.FillMagnitude(-3);
    planes.FillDirection(7.0f);
    ComputeGradients(planes.state);
    for (std::int32_t m : planes.Magnitude()) EXPECT_EQ(m, -3);
    for (float d : planes.Direction()) EXPECT_EQ(d, 7.0f);
  }
}

}  // namespace
}  // namespace bmptrace
