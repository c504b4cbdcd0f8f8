// The fast smoothing's settling of a step where some window sum N is a
// multiple of 159, in every processor form, against the literal sum
// (ConvolveAt) of each of its 16 lanes' windows: every uniform window, mixed
// windows whose N is a multiple of 159 (where the roundings of the literal sum
// decide between N / 159 and one less), and random ones.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "support/cpu_forms.h"
#include "support/planes.h"
#include "trace/edge_stages.h"
#include "trace/smoothing_strip.h"

namespace bmptrace {
namespace {

using smoothing::Cells16;
using smoothing::Ring;
using testing::PlanesFixture;

// Cell [i][j] of a window lies at x offset i - 2 and y offset j - 2.
using Window = std::array<std::array<std::uint8_t, 5>, 5>;

int WeightedSum(const Window& window) {
  int n = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) n += kSmoothingKernel[i][j] * window[i][j];
  }
  return n;
}

Window Uniform(int value) {
  Window window;
  for (auto& column : window) column.fill(static_cast<std::uint8_t>(value));
  return window;
}

std::vector<Window> AdversarialWindows() {
  std::vector<Window> windows;
  for (int v = 0; v < 256; ++v) windows.push_back(Uniform(v));
  // A uniform window with d more in a cell of weight 4 and d less in two of
  // weight 2: N stays 159 v, and the sum's last bits come from other terms.
  for (int v = 0; v < 256; v += 3) {
    for (int d = 1; d <= 3; ++d) {
      if (v - d < 0 || v + d > 255) continue;
      for (const int sign : {1, -1}) {
        Window window = Uniform(v);
        window[1][0] = static_cast<std::uint8_t>(v + sign * d);
        window[0][0] = static_cast<std::uint8_t>(v - sign * d);
        window[4][4] = static_cast<std::uint8_t>(v - sign * d);
        windows.push_back(window);
      }
    }
  }
  // Mixed windows whose N is a multiple of 159, over the whole range of
  // cells and within a few greys of each other, and random ones.
  std::mt19937 random(14);
  for (const int spread : {256, 8, 3}) {
    int found = 0;
    while (found < 1500) {
      const int base = static_cast<int>(random() % (257 - spread));
      Window window;
      for (auto& column : window) {
        for (auto& cell : column) cell = static_cast<std::uint8_t>(base + static_cast<int>(random() % spread));
      }
      if (WeightedSum(window) % 159 != 0) continue;
      windows.push_back(window);
      ++found;
    }
  }
  for (int k = 0; k < 1500; ++k) {
    Window window;
    for (auto& column : window) {
      for (auto& cell : column) cell = static_cast<std::uint8_t>(random() % 256);
    }
    windows.push_back(window);
  }
  return windows;
}

class SettleForms : public testing::InEachCpuForm {};
BMPTRACE_IN_EACH_STAGE_CPU_FORM(SettleForms);

// The windows go into the ring of a strip as the strip's step s sees them
// (term (i, j) of lane e in ring row s - 2 + j + 3i, column first + e + i),
// eight at a time a vector in lanes 0, 2, .. 14, whose windows share no cell;
// the odd lanes' windows take cells of their neighbours and random ones. One
// vector from lane 0 or 16 is settled, or both at once. Every lane's result
// must be the literal one.
TEST_P(SettleForms, EveryLaneGetsTheLiteralSum) {
  smoothing::SettleBuild* const settle = smoothing::SettleForForm(platform::ActiveCpuForm());
  std::int64_t termUnits[5][5];
  std::uint16_t uniform[256];
  smoothing::MakeSettleTables(termUnits, uniform);
  const std::vector<Window> windows = AdversarialWindows();
  const auto ring = std::make_unique<Ring>();
  PlanesFixture literal(5, 5);
  std::mt19937 random(159);
  int multiples = 0;
  int belowQuotient = 0;
  const std::int64_t s = 250;  // the window's rows away from the ring's first
  const struct {
    int first;
    int vectors;
  } settles[] = {{0, 1}, {16, 1}, {0, 2}};
  for (const auto& [first, vectors] : settles) {
    const int lanes = 16 * vectors;
    for (std::size_t next = 0; next < windows.size(); next += static_cast<std::size_t>(lanes / 2)) {
      for (auto& row : ring->cells) {
        for (auto& cell : row) cell = static_cast<std::uint16_t>(random() % 256);
      }
      for (int e = 0; e < lanes; e += 2) {
        const Window& window = windows[(next + static_cast<std::size_t>(e / 2)) % windows.size()];
        for (int i = 0; i < 5; ++i) {
          for (int j = 0; j < 5; ++j) ring->Row(s - 2 + j + 3 * i)[first + e + i] = window[i][j];
        }
      }
      Cells16 quotients[2];
      Cells16 multiple[2];
      int expected[32];
      for (int e = 0; e < lanes; ++e) {
        Window window;
        for (int i = 0; i < 5; ++i) {
          for (int j = 0; j < 5; ++j) {
            window[i][j] = static_cast<std::uint8_t>(ring->Row(s - 2 + j + 3 * i)[first + e + i]);
            literal.state.intensity.At(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)) = window[i][j];
          }
        }
        const int n = WeightedSum(window);
        quotients[e / 16][e % 16] = static_cast<std::uint16_t>(n / 159);
        multiple[e / 16][e % 16] = n % 159 == 0 ? 0xFFFF : 0;
        expected[e] = static_cast<int>(ConvolveAt(literal.state.intensity, kSmoothingKernel, 5, kSmoothingScale, 2, 2));
        multiples += n % 159 == 0;
        belowQuotient += expected[e] != n / 159;
      }
      Cells16 results[2];
      settle(*ring, s, first, vectors, quotients, multiple, termUnits, uniform, results);
      for (int e = 0; e < lanes; ++e) {
        ASSERT_EQ(results[e / 16][e % 16], expected[e])
            << "lane " << e << " of the windows from " << next << ", first " << first << ", " << vectors << " vectors";
      }
    }
  }
  // The table reaches both outcomes of a multiple of 159.
  EXPECT_GT(belowQuotient, 1000);
  EXPECT_GT(multiples - belowQuotient, 1000);
}

}  // namespace
}  // namespace bmptrace
