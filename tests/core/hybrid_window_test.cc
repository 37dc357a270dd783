// Hybrid-window tables and updates.
#include "adaptation/hybrid_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvel {
namespace {

// Describes a window stored oldest entry first: the last explicitPart entries follow a sine, the
// ones before them decay exponentially by alpha per step into the past.
struct WindowShape {
  const char* name;
  const float* table;
  int length;
  int explicitPart;  // N
  int decimalTail;   // entries given as decimals
  double alpha;
  double c;
};

// The gain window's alpha falls to 0.75 over 8 entries, one update's block, so a product of two
// windowed values falls to 0.5625.
const WindowShape kShapes[] = {
    {"synthesis", SynthesisWindow.data(), 111, 35, 6, std::pow(0.75, 1.0 / 40), 0.04778305},
    {"gain", GainWindow.data(), 38, 20, 4, std::pow(0.75, 1.0 / 8), 0.09246249},
    {"weighting", WeightingWindow.data(), 80, 30, 20, std::pow(0.5, 1.0 / 40), 0.05977317},
};

class WindowTableTest : public testing::TestWithParam<WindowShape> {};

// Catches a mistyped entry: every 1/32768 entry is the window shape rounded
// to that grid, and the decimal tail continues the exponential decay.
TEST_P(WindowTableTest, EntriesFollowTheWindowShape) {
  const WindowShape& w = GetParam();
  // Height of the first entry past the sine part, k = N + 1, from which the decay starts with
  // exponent 0.
  const double b = std::sin(w.c * (w.explicitPart + 1));
  for (int index = 0; index < w.length; ++index) {
    const int k = w.length - index;  // 1 for the newest entry
    const double shape =
        k <= w.explicitPart ? std::sin(w.c * k) : b * std::pow(w.alpha, k - w.explicitPart - 1);
    // Rounding to the grid costs at most half a step, and 0.52 leaves a little slack. The decimal
    // entries are not on that grid and get a wider bound.
    const double tolerance = index < w.decimalTail ? 2e-3 : 0.52 / 32768;
    EXPECT_NEAR(w.table[index], shape, tolerance) << w.name << " entry " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, WindowTableTest, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<WindowShape>& info) {
                           return info.param.name;
                         });

TEST(WindowTableTest, ListedEndpoints) {
  EXPECT_EQ(GainWindow[0], 0.5057f);
  EXPECT_EQ(GainWindow[37], 3026 / 32768.0f);
  EXPECT_EQ(GainWindow[13], 26448 / 32768.0f);
  EXPECT_EQ(WeightingWindow[19], 0.57111f);
  EXPECT_EQ(WeightingWindow[79], 1957 / 32768.0f);
  EXPECT_EQ(SynthesisWindow[5], 0.597723f);
  EXPECT_EQ(SynthesisWindow[110], 1565 / 32768.0f);
}

TEST(HybridWindowTest, SilenceGivesZeroAutocorrelation) {
  SynthesisWindowState state{};
  std::vector<float> zeros(40, 0.0f);
  std::array<float, 37> R;
  // Nonzero on entry, so the zeros below must have been written by the call.
  R.fill(1.0f);
  HybridWindow(state, zeros.data(), kSynthesisWindowDecay, SynthesisWindow, R);
  for (float r : R) EXPECT_EQ(r, 0.0f);
  for (float r : state.recursive) EXPECT_EQ(r, 0.0f);
}

// A single value walks through the gain window: explicit part first (R only),
// then into the recursive part, which then decays by 0.5625 per update.
TEST(HybridWindowTest, GainValueMovesFromExplicitToRecursivePart) {
  const float v = 7.25f;
  GainWindowState state{};
  std::array<float, 11> R;
  // The block is ordered oldest first, so v lands in the newest buffer entry, 37, under the last
  // window weight.
  float block[8] = {0, 0, 0, 0, 0, 0, 0, v};
  HybridWindow(state, block, kGainWindowDecay, GainWindow, R);

  const float windowed = v * GainWindow[37];
  // The product of two floats is exact in double, so it is rounded just once; the exact
  // comparisons here depend on that.
  const float energy = static_cast<float>(static_cast<double>(windowed) * windowed);
  EXPECT_EQ(R[0], static_cast<float>(energy * 1.00390625));
  // A lone nonzero value has no partner at any other lag.
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(R[k], 0.0f);
  for (float r : state.recursive) EXPECT_EQ(r, 0.0f);

  const float zeros[8] = {};
  // Each update shifts the buffer by 8: 37, 29, 21, 13. The explicit part covers entries 18 to 37,
  // so the third update is the first to take v out of it.
  const int positions[] = {29, 21, 13};
  for (int update = 0; update < 3; ++update) {
    HybridWindow(state, zeros, kGainWindowDecay, GainWindow, R);
    EXPECT_EQ(state.buffer[positions[update]], v);
  }
  // The value enters the recursive part with the weight of entry 13, not the one it had when new.
  const float partner = v * GainWindow[13];
  float recursive = static_cast<float>(static_cast<double>(partner) * partner);
  EXPECT_EQ(state.recursive[0], recursive);
  // From here v moves on to entry 5 and then out of the buffer. It is not added again, so the
  // recursive energy only decays, to about 0.056 of its start after five updates.
  for (int update = 0; update < 5; ++update) {
    HybridWindow(state, zeros, kGainWindowDecay, GainWindow, R);
    recursive = static_cast<float>(0.5625 * recursive);
    EXPECT_EQ(state.recursive[0], recursive);
    EXPECT_EQ(R[0], static_cast<float>(recursive * 1.00390625));  // never compounds
  }
}

TEST(HybridWindowTest, OldestSynthesisValueEntersRecursivePartAtOnce) {
  SynthesisWindowState state{};
  std::vector<float> block(40, 0.0f);
  block[0] = 100.0f;
  std::array<float, 37> R;
  HybridWindow(state, block.data(), kSynthesisWindowDecay, SynthesisWindow, R);
  // A block of 40 starts at entry 111 - 40 = 71, while the explicit part covers only the last 35
  // entries, 76 to 110. The block's oldest five values therefore skip it.
  EXPECT_EQ(state.buffer[71], 100.0f);
  const float windowed = 100.0f * SynthesisWindow[71];
  EXPECT_EQ(state.recursive[0], static_cast<float>(static_cast<double>(windowed) * windowed));
  EXPECT_EQ(R[0], static_cast<float>(state.recursive[0] * 1.00390625));
}

TEST(BlockAutocorrelationTest, SumsLagProductsOfTheBlock) {
  const float x[6] = {1, 2, 3, 4, 5, 6};
  float P[3];
  // The sums run over x[2] to x[5], but lag 2 reaches back to x[0], so the start index must be at
  // least the highest lag.
  BlockAutocorrelation(x, 2, 6, 2, P);
  EXPECT_EQ(P[0], 9 + 16 + 25 + 36);
  EXPECT_EQ(P[1], 3 * 2 + 4 * 3 + 5 * 4 + 6 * 5);
  EXPECT_EQ(P[2], 3 * 1 + 4 * 2 + 5 * 3 + 6 * 4);
  // An empty range must still overwrite P, which holds the sums from the call above.
  BlockAutocorrelation(x, 2, 2, 2, P);
  for (float p : P) EXPECT_EQ(p, 0.0f);
}

}  // namespace
}  // namespace quorvel
