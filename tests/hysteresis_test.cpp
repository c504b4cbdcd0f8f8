// The double threshold: 65 and 80, the 66..79 band that also searches the
// 5 × 5 window, and no propagation along chains.
#include <gtest/gtest.h>

#include "support/edge_stages_by_plane.h"
#include "support/planes.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::ApplyHysteresis;
using testing::PlanesFixture;

struct BandCase {
  int magnitude;
  int strongDistance;  // 0: no strong cell; 1 or 2: a strong cell that far away
  int expected;
};

void PrintTo(const BandCase& c, std::ostream* out) {
  *out << "m" << c.magnitude << " strong at " << c.strongDistance;
}

class HysteresisBandTest : public ::testing::TestWithParam<BandCase> {};

// The centre (4, 4) of a 9 × 9 plane whose other cells are 0, except one
// strong cell (81) diagonally at the given distance.
TEST_P(HysteresisBandTest, CentreCell) {
  const BandCase& c = GetParam();
  PlanesFixture planes(9, 9);
  planes.FillIntensity(77);
  planes.state.magnitude.At(4, 4) = c.magnitude;
  if (c.strongDistance > 0) {
    planes.state.magnitude.At(static_cast<std::uint32_t>(4 + c.strongDistance),
                            static_cast<std::uint32_t>(4 - c.strongDistance)) = 81;
  }
  ApplyHysteresis(planes.state);
  EXPECT_EQ(planes.state.intensity.At(4, 4), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Magnitudes, HysteresisBandTest,
    ::testing::Values(BandCase{64, 0, 255}, BandCase{64, 1, 255}, BandCase{64, 2, 255},  //
                      BandCase{65, 0, 255}, BandCase{65, 1, 0}, BandCase{65, 2, 255},    //
                      BandCase{66, 0, 255}, BandCase{66, 1, 0}, BandCase{66, 2, 0},      //
                      BandCase{79, 0, 255}, BandCase{79, 1, 0}, BandCase{79, 2, 0},      //
                      BandCase{80, 0, 255}, BandCase{80, 1, 0}, BandCase{80, 2, 255},    //
                      BandCase{81, 0, 0}, BandCase{81, 1, 0}, BandCase{81, 2, 0},        //
                      BandCase{0, 0, 255}, BandCase{1140, 0, 0}));

TEST(Hysteresis, EveryStrongNeighbourPositionCounts) {
  for (int dx = -2; dx <= 2; ++dx) {
    for (int dy = -2; dy <= 2; ++dy) {
      if (dx == 0 && dy == 0) continue;
      for (int m : {65, 70}) {
        PlanesFixture planes(9, 9);
        planes.state.magnitude.At(4, 4) = m;
        planes.state.magnitude.At(static_cast<std::uint32_t>(4 + dx), static_cast<std::uint32_t>(4 + dy)) = 81;
        ApplyHysteresis(planes.state);
        const bool near = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
        EXPECT_EQ(planes.state.intensity.At(4, 4), near || m == 70 ? 0 : 255) << m << " " << dx << "," << dy;
      }
    }
  }
}

TEST(Hysteresis, WeakChainsDoNotPropagate) {
  PlanesFixture planes(12, 5);
  planes.FillMagnitude(70);  // a chain of weak cells
  planes.state.magnitude.At(2, 2) = 200;
  ApplyHysteresis(planes.state);
  for (std::uint32_t x = 2; x <= 9; ++x) EXPECT_EQ(planes.state.intensity.At(x, 2), x <= 4 ? 0 : 255) << x;
}

TEST(Hysteresis, OnlyTheInteriorIsWrittenAndIntensityIsNotRead) {
  PlanesFixture planes(7, 6);
  planes.FillIntensity(77);
  planes.FillMagnitude(90);
  ApplyHysteresis(planes.state);
  for (std::uint32_t x = 0; x < 7; ++x) {
    for (std::uint32_t y = 0; y < 6; ++y) {
      const bool interior = x >= 2 && x <= 4 && y >= 2 && y <= 3;
      EXPECT_EQ(planes.state.intensity.At(x, y), interior ? 0 : 77) << x << "," << y;
    }
  }
}

// Cells at distance two search into the frame of the magnitude plane, whose
// cells start at zero and so are never strong.
TEST(Hysteresis, TheFrameReadsAsNoGradient) {
  PlanesFixture planes(5, 5);
  planes.state.magnitude.At(2, 2) = 70;
  ApplyHysteresis(planes.state);
  EXPECT_EQ(planes.state.intensity.At(2, 2), 255);
  planes.state.magnitude.At(0, 4) = 81;  // as if the frame held a strong value
  ApplyHysteresis(planes.state);
  EXPECT_EQ(planes.state.intensity.At(2, 2), 0);
}

TEST(Hysteresis, PicturesBelowFivePixelsAreLeftAlone) {
  for (const auto& size : {std::pair{4u, 9u}, {9u, 4u}}) {
    PlanesFixture planes(size.first, size.second);
    planes.FillIntensity(42);
    planes.FillMagnitude(500);
    ApplyHysteresis(planes.state);
    for (std::int32_t v : planes.Intensity()) EXPECT_EQ(v, 42);
  }
}

}  // namespace
}  // namespace bmptrace
