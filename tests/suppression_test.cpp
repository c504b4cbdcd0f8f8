// Non-maximum suppression: which neighbours each direction compares, and what
// counts as a maximum.
#include <gtest/gtest.h>

#include "support/edge_stages_by_plane.h"
#include "support/planes.h"
#include "trace/edge_stages.h"
#include "trace/trace_state.h"

namespace bmptrace {
namespace {

using testing::SuppressNonMaxima;
using testing::PlanesFixture;

TEST(IsLocalMaximum, StrictlyGreaterThanBoth) {
  EXPECT_TRUE(IsLocalMaximum(10, 9, 9));
  EXPECT_FALSE(IsLocalMaximum(10, 10, 9));
  EXPECT_FALSE(IsLocalMaximum(10, 9, 10));
  EXPECT_FALSE(IsLocalMaximum(5, 5, 5));
  EXPECT_TRUE(IsLocalMaximum(0, -1, -2));  // signed comparison
}

struct NeighbourCase {
  float direction;
  int dx, dy;  // the first neighbour; the second is opposite
};

// A 5 × 5 plane whose centre (2, 2) has magnitude 10 against 9 everywhere:
// raising either neighbour of the pair to 10 ends the maximum, raising any
// other cell does not.
TEST(Suppression, EachDirectionComparesItsOwnPair) {
  const NeighbourCase cases[] = {{0, 1, 0}, {45, 1, 1}, {90, 0, 1}, {135, 1, -1}};
  for (const NeighbourCase& c : cases) {
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (dx == 0 && dy == 0) continue;
        PlanesFixture planes(5, 5);
        planes.FillMagnitude(9);
        planes.FillDirection(c.direction);
        planes.FillIntensity(77);
        planes.state.magnitude.At(2, 2) = 10;
        planes.state.magnitude.At(static_cast<std::uint32_t>(2 + dx), static_cast<std::uint32_t>(2 + dy)) = 10;
        SuppressNonMaxima(planes.state);
        const bool inPair = (dx == c.dx && dy == c.dy) || (dx == -c.dx && dy == -c.dy);
        EXPECT_EQ(planes.state.intensity.At(2, 2), inPair ? 255 : 0)
            << "direction " << c.direction << ", raised " << dx << "," << dy;
      }
    }
  }
}

TEST(Suppression, PlateausAreWhiteAndMinusOneKeepsTheCell) {
  PlanesFixture planes(6, 5);
  planes.FillMagnitude(30);
  planes.FillDirection(0);
  planes.FillIntensity(77);
  planes.state.direction.At(3, 2) = -1;
  planes.state.magnitude.At(3, 2) = 500;  // a maximum, but its direction is -1
  planes.state.direction.At(2, 2) = 90;   // 30 against 30 above and below
  SuppressNonMaxima(planes.state);
  for (std::uint32_t x = 0; x < 6; ++x) {
    for (std::uint32_t y = 0; y < 5; ++y) {
      const bool frame = x == 0 || y == 0 || x == 5 || y == 4;
      int expected = frame ? 77 : 255;
      if (x == 3 && y == 2) expected = 77;
      if (x == 2 && y == 2) expected = 255;
      EXPECT_EQ(planes.state.intensity.At(x, y), expected) << x << "," << y;
    }
  }
}

// Ring cells compare against the frame of the magnitude plane, which no stage
// writes and which starts at zero.
TEST(Suppression, RingCellsMeetAZeroFrame) {
  PlanesFixture planes(3, 3);
  planes.state.magnitude.At(1, 1) = 1;
  planes.state.direction.At(1, 1) = 45;
  SuppressNonMaxima(planes.state);
  EXPECT_EQ(planes.state.intensity.At(1, 1), 0);
}

TEST(Suppression, PicturesBelowThreePixelsAreLeftAlone) {
  for (const auto& size : {std::pair{2u, 7u}, {7u, 2u}}) {
    PlanesFixture planes(size.first, size.second);
    planes.FillIntensity(42);
    planes.FillMagnitude(5);
    SuppressNonMaxima(planes.state);
    for (std::int32_t v : planes.Intensity()) EXPECT_EQ(v, 42);
  }
}

}  // namespace
}  // namespace bmptrace
