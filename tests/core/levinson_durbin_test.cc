// Levinson-Durbin solvers, their failure cases and bandwidth expansion.
#include "adaptation/levinson_durbin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorvel {
namespace {

using Solver = bool (*)(const float*, float*, int);

struct SolverCase {
  const char* name;
  std::vector<float> R;
  bool shortSucceeds;
  bool longSucceeds;
  std::vector<float> a;  // expected result where both succeed
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// R of a first-order process x(n) = rho x(n-1) + noise, whose prediction
// error reaches exactly 0 when |rho| = 1: here R = (1, 1, 1, ..).
const SolverCase kSolverCases[] = {
    {"order1", {2, 1}, true, true, {1, -0.5f}},
    {"first_order_process", {1, 0.5f, 0.25f}, true, true, {1, -0.5f, 0}},
    {"last_lag_zero", {3, 1, 0}, false, false, {}},
    {"impulse_only", {5, 0, 0, 0, 0}, false, false, {}},
    {"zero_energy", {0, 1, 1}, false, false, {}},
    {"negative_energy", {-1, 0.5f, 0.25f}, false, false, {}},
    {"nan_energy", {kNaN, 0.5f, 0.25f}, false, false, {}},
    {"nan_last_lag", {1, 0.5f, kNaN}, false, false, {}},
    // Error exactly 0 after step 1 of 2: Short fails at step 1, Long at step 2.
    {"predictable_before_end", {1, 1, 1}, false, false, {}},
    // Error exactly 0 after the last step: only Long accepts it.
    {"predictable_at_end", {1, 1}, false, true, {1, -1}},
};

class SolverTest : public testing::TestWithParam<SolverCase> {};

TEST_P(SolverTest, BothSolvers) {
  const SolverCase& c = GetParam();
  const int M = static_cast<int>(c.R.size()) - 1;
  std::vector<float> aShort(M + 1), aLong(M + 1);
  EXPECT_EQ(LevinsonDurbinShort(c.R.data(), aShort.data(), M), c.shortSucceeds);
  EXPECT_EQ(LevinsonDurbinLong(c.R.data(), aLong.data(), M), c.longSucceeds);
  if (c.shortSucceeds) {
    EXPECT_EQ(aShort, c.a);
  }
  if (c.longSucceeds) {
    EXPECT_EQ(aLong, c.a);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SolverTest, testing::ValuesIn(kSolverCases),
                         [](const testing::TestParamInfo<SolverCase>& info) {
                           return info.param.name;
                         });

// On a well-conditioned order-10 problem both solvers find the same
// predictor to within rounding, and it whitens the process it came from.
TEST(SolverTest, AgreeOnAutoregressiveProcess) {
  const int M = 10;
  std::vector<float> R(M + 1);
  for (int k = 0; k <= M; ++k) R[k] = static_cast<float>(std::pow(0.9, k) * std::cos(0.3 * k));
  std::vector<float> aShort(M + 1), aLong(M + 1);
  ASSERT_TRUE(LevinsonDurbinShort(R.data(), aShort.data(), M));
  ASSERT_TRUE(LevinsonDurbinLong(R.data(), aLong.data(), M));
  for (int i = 0; i <= M; ++i) EXPECT_NEAR(aShort[i], aLong[i], 1e-5) << i;
  // Normal equations: sum_j a_j R[|i - j|] = 0 for i = 1..M.
  for (int i = 1; i <= M; ++i) {
    double s = 0;
    for (int j = 0; j <= M; ++j) s += aLong[j] * R[std::abs(i - j)];
    EXPECT_NEAR(s, 0.0, 1e-5) << i;
  }
}

TEST(BandwidthExpansionTest, ScalesFromEntryOneAndLeavesEntryZero) {
  float src[11] = {1, -1};
  float dst[11];
  for (float& d : dst) d = 7.0f;
  BandwidthExpansion(src, dst, 10, GainBandwidthFactors.data());
  EXPECT_EQ(dst[0], 7.0f);
  EXPECT_EQ(dst[1], -0.90625f);
  for (int i = 2; i <= 10; ++i) EXPECT_EQ(dst[i], 0.0f);

  float zeros[11] = {3}, poles[11] = {4};
  std::array<float, 11> zf, pf;
  ComputeBandwidthFactors(kWeightingZeroFactor, zf);
  ComputeBandwidthFactors(kWeightingPoleFactor, pf);
  const float a[11] = {1, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 1};
  BandwidthExpansionPair(a, zeros, poles, 10, zf.data(), pf.data());
  EXPECT_EQ(zeros[0], 3.0f);
  EXPECT_EQ(poles[0], 4.0f);
  EXPECT_EQ(zeros[1], 0.5f * 0.9f);
  EXPECT_EQ(poles[2], 0.25f * pf[2]);
  EXPECT_EQ(zeros[10], zf[10]);
}

TEST(BandwidthFactorsTest, TablesFollowTheirRules) {
  const int listed[] = {16384, 14848, 13456, 12195, 11051, 10015, 9076, 8225, 7454, 6755, 6122};
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(GainBandwidthFactors[i], listed[i] / 16384.0f);

  SynthesisFactorTable synthesis;
  ComputeBandwidthFactors(kSynthesisBandwidthFactor, synthesis);
  double product = 1.0;
  for (int i = 0; i <= 36; ++i) {
    EXPECT_EQ(synthesis[i], static_cast<float>(product));
    product *= 0.98828125;
  }
  EXPECT_EQ(synthesis[1], 0.98828125f);
  std::array<float, 11> pole;
  ComputeBandwidthFactors(kWeightingPoleFactor, pole);
  EXPECT_EQ(pole[1], 0.6f);
  EXPECT_NEAR(pole[10], std::pow(0.6, 10), 1e-8);
}

}  // namespace
}  // namespace quorvel
