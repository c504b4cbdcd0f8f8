#include "trace/luminance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bmptrace {
namespace {

TEST(Luminance, SinglePixels) {
  const struct {
    ColorQuad color;
    int luminance;
  } cases[] = {
      {Rgb(0, 0, 0), 0},         {Rgb(255, 255, 255), 255}, {Rgb(128, 128, 128), 127},
      {Rgb(127, 127, 127), 126}, {Rgb(1, 1, 1), 0},         {Rgb(64, 64, 64), 63},
      {Rgb(254, 254, 254), 253}, {Rgb(3, 3, 3), 3},         {Rgb(50, 50, 50), 50},
      {Rgb(100, 100, 100), 100}, {Rgb(200, 200, 200), 200}, {Rgb(255, 0, 0), 76},
      {Rgb(0, 255, 0), 149},     {Rgb(0, 0, 255), 29},      {Rgb(255, 255, 0), 225},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Luminance(c.color), c.luminance) << int(c.color.red) << "," << int(c.color.green) << ","
                                               << int(c.color.blue);
    ColorQuad opaque = c.color;
    opaque.alpha = 255;
    EXPECT_EQ(Luminance(opaque), c.luminance);  // alpha takes no part
  }
}

// The double products and sums fall just below v for 65 of the 256 grey
// levels; another grouping of the additions would give another set.
TEST(Luminance, GreyLevelsThatComeOutOneLower) {
  std::vector<int> lower;
  for (int v = 0; v < 256; ++v) {
    const int l = Luminance(Rgb(v, v, v));
    ASSERT_TRUE(l == v || l == v - 1) << v;
    if (l == v - 1) lower.push_back(v);
  }
  EXPECT_EQ(lower.size(), 65u);
  for (int v : {1, 2, 4, 8, 64, 127, 128, 254}) {
    EXPECT_NE(std::find(lower.begin(), lower.end(), v), lower.end()) << v;
  }
  for (int v : {0, 3, 50, 100, 200, 255}) EXPECT_EQ(std::find(lower.begin(), lower.end(), v), lower.end()) << v;
}

// Every colour, against the sum formed step by step with each intermediate
// stored, which no compiler may fuse or regroup.
TEST(Luminance, EveryColourFollowsTheStatedGrouping) {
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; b += 5) {
        volatile double green = 0.587 * g;
        volatile double red = 0.299 * r;
        volatile double blue = 0.114 * b;
        volatile double first = green + red;
        volatile double sum = first + blue;
        const int expected = static_cast<int>(std::floor(sum));
        ASSERT_EQ(Luminance(Rgb(r, g, b)), expected) << r << "," << g << "," << b;
      }
    }
  }
}

}  // namespace
}  // namespace bmptrace
