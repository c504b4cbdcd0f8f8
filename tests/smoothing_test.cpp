// The in-place Gaussian smoothing. The expected values of the single-pixel
// pictures follow from the in-place order by hand: a smoothing from an
// unchanged copy would give the symmetric values noted beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/planes.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::PlanesFixture;

TEST(Smoothing, TheScaleIsTheFloatNearestToOneOver159) {
  std::uint32_t bits;
  std::memcpy(&bits, &kSmoothingScale, sizeof bits);
  EXPECT_EQ(bits, 0x3BCE168Au);
  EXPECT_LT(static_cast<double>(kSmoothingScale), 1.0 / 159.0);
  int sum = 0;
  for (const auto& row : kSmoothingKernel) {
    for (int w : row) sum += w;
  }
  EXPECT_EQ(sum, 159);
}

TEST(Smoothing, ASinglePixelSpreadsInTheOrderOfTraversal) {
  PlanesFixture planes(7, 7);
  planes.state.intensity.At(3, 3) = 255;
  SmoothIntensity(planes.state);
  const int expected[3][3] = {{14, 21, 4}, {20, 28, 5}, {16, 5, 4}};  // unchanged copy: 14 19 14 / 19 24 19 / 14 19 14
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(planes.state.intensity.At(2 + x, 2 + y), expected[y][x]) << x << "," << y;
  }
  // The two outer rings keep their values.
  for (std::uint32_t x = 0; x < 7; ++x) {
    for (std::uint32_t y = 0; y < 7; ++y) {
      if (x < 2 || x > 4 || y < 2 || y > 4) {
        EXPECT_EQ(planes.state.intensity.At(x, y), 0);
      }
    }
  }
}

TEST(Smoothing, FiveBySixPicture) {
  PlanesFixture planes(5, 6);
  planes.state.intensity.At(2, 2) = 255;
  SmoothIntensity(planes.state);
  EXPECT_EQ(planes.state.intensity.At(2, 2), 24);
  EXPECT_EQ(planes.state.intensity.At(2, 3), 1);  // 19 from an unchanged copy
  EXPECT_EQ(planes.state.intensity.At(2, 1), 0);
  EXPECT_EQ(planes.state.intensity.At(2, 4), 0);
}

TEST(Smoothing, UniformPictures) {
  const struct {
    int value;
    int smoothed;
  } cases[] = {{255, 255}, {0, 0}, {128, 127}, {100, 100}, {127, 127}, {1, 0}};
  for (const auto& c : cases) {
    PlanesFixture planes(9, 8);
    planes.FillIntensity(c.value);
    SmoothIntensity(planes.state);
    for (std::uint32_t x = 0; x < 9; ++x) {
      for (std::uint32_t y = 0; y < 8; ++y) {
        const bool inner = x >= 2 && x <= 6 && y >= 2 && y <= 5;
        ASSERT_EQ(planes.state.intensity.At(x, y), inner ? c.smoothed : c.value) << c.value << " at " << x << "," << y;
      }
    }
  }
}

TEST(Smoothing, PicturesBelowFivePixelsAreLeftAlone) {
  for (const auto& size : {std::pair{4u, 9u}, {9u, 4u}, {4u, 4u}, {1u, 1u}}) {
    PlanesFixture planes(size.first, size.second);
    planes.state.intensity.At(size.first / 2, size.second / 2) = 255;
    const auto before = planes.Intensity();
    SmoothIntensity(planes.state);
    EXPECT_EQ(planes.Intensity(), before);
  }
}

TEST(ConvolveAt, SizeZeroOrLessIsPositiveZero) {
  PlanesFixture planes(5, 5);
  planes.FillIntensity(200);
  for (int size : {0, -1, -5}) {
    const float v = ConvolveAt(planes.state.intensity, kSmoothingKernel, size, 1.0f, 2, 2);
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(std::signbit(v));
  }
}

// The scale multiplies each term and the running sum is rounded to single
// precision after every term: 128 × 159 × scale summed term by term is just
// below 128, not exactly 128 as the scaled total would round to.
TEST(ConvolveAt, ScalesEveryTermAndRoundsEverySum) {
  PlanesFixture planes(5, 5);
  planes.FillIntensity(128);
  const float v = ConvolveAt(planes.state.intensity, kSmoothingKernel, 5, kSmoothingScale, 2, 2);
  EXPECT_LT(v, 128.0f);
  EXPECT_EQ(static_cast<int>(v), 127);
  float stepwise = 0.0f;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      volatile double term = static_cast<double>(kSmoothingKernel[i][j] * 128) * static_cast<double>(kSmoothingScale);
      volatile double sum = term + static_cast<double>(stepwise);
      stepwise = static_cast<float>(sum);
    }
  }
  EXPECT_EQ(v, stepwise);
}

TEST(ConvolveAt, TakesTheWindowAroundTheCentre) {
  PlanesFixture planes(6, 5);
  for (std::uint32_t x = 0; x < 6; ++x) {
    for (std::uint32_t y = 0; y < 5; ++y) planes.state.intensity.At(x, y) = static_cast<std::int32_t>(10 * x + y);
  }
  // H at (2, 1) is the left column minus the right column, weighted 1, 2, 1.
  EXPECT_EQ(ConvolveAt(planes.state.intensity, kHorizontalKernel, 3, 1.0f, 2, 1), (10 + 20 + 10) - (30 + 60 + 30) + 0.0f);
  // V is the row below minus the row above.
  EXPECT_EQ(ConvolveAt(planes.state.intensity, kVerticalKernel, 3, 1.0f, 2, 1), 4 * 2.0f);
}

}  // namespace
}  // namespace bmptrace
