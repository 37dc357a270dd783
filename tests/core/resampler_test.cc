// Input resampler: scaling at the working rate, steady state on a constant
// input at each converted rate, cleared history after set-up.
#include "encoder/resampler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

namespace quorvel {
namespace {

// Owns one resampler from set-up to release, so a test that leaves early on an ASSERT still frees
// the buffers. The history inside carries over from one call of Frame to the next.
class ResamplerFixture {
 public:
  explicit ResamplerFixture(int32_t rate) {
    EXPECT_TRUE(PrepareResampler(resampler, rate, std::malloc));
  }
  ~ResamplerFixture() { FreeResamplerBuffers(resampler); }
  std::vector<float> Frame(int16_t value) {
    std::vector<int16_t> input(resampler.inputSamplesPerFrame, value);
    std::vector<float> out(kFrameSamples);
    ResampleInput(resampler, input.data(), out.data());
    return out;
  }
  Resampler resampler;
};

TEST(ResamplerTest, WorkingRateOnlyScales) {
  ResamplerFixture r(8000);
  std::vector<int16_t> input(160, 0);
  // The factor at the working rate is 1/8: 8 becomes 1.0 and the lowest sample, -32768, becomes
  // -4096.0. Both are exact in a float, so equality can be asked for.
  input[0] = 8;
  input[1] = -32768;
  std::vector<float> out(160);
  ResampleInput(r.resampler, input.data(), out.data());
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -4096.0f);
  EXPECT_EQ(out[2], 0.0f);
}

struct SteadyCase {
  int32_t rate;
  int phases;       // U: outputs at j multiple of U sit on a pre-filtered sample
  double onPhase;   // value at phase 0
  double otherLow;  // range of the other phases
  double otherHigh;
};

// An input of 8000 is scaled by 1/8 to 1000, then multiplied by the pre-filter's gain: 1000 *
// 0.989936 = 989.936 at 22050 Hz. A change to a pre-filter table moves these values with it.
const SteadyCase kSteadyCases[] = {
    {11025, 8, 988.4759521484375, 988.19, 988.48},
    {22050, 4, 989.936, 989.65, 989.74},
    {44100, 2, 990.142, 989.861, 989.861},
};

class ResamplerSteadyTest : public testing::TestWithParam<SteadyCase> {};

TEST_P(ResamplerSteadyTest, ConstantInputSettlesFromTheSecondFrame) {
  const SteadyCase& c = GetParam();
  ResamplerFixture r(c.rate);
  const std::vector<float> first = r.Frame(8000);
  EXPECT_EQ(first[0], 0.0f);  // 4 pre-filtered samples back: still zero history
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<float> out = r.Frame(8000);
    for (int j = 0; j < kFrameSamples; ++j) {
      if (j % c.phases == 0) {
        EXPECT_NEAR(out[j], c.onPhase, 1e-3) << j;
      } else {
        EXPECT_GE(out[j], c.otherLow - 1e-3) << j;
        EXPECT_LE(out[j], c.otherHigh + 1e-3) << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerSteadyTest, testing::ValuesIn(kSteadyCases));

TEST(ResamplerTest, PhaseZeroIsThePrefilteredValueExactly) {
  ResamplerFixture r(11025);
  r.Frame(8000);
  // Output 8 is at phase 0, since 11025 Hz has 8 phases, and the second frame no longer reaches
  // back to the zero history.
  EXPECT_EQ(r.Frame(8000)[8], 988.4759521484375f);
}

TEST(ResamplerTest, SetUpClearsHistory) {
  ResamplerFixture r(22050);
  const std::vector<float> fresh = r.Frame(1234);
  r.Frame(-20000);
  ASSERT_TRUE(PrepareResampler(r.resampler, 22050, std::malloc));  // buffers reused, cleared
  EXPECT_EQ(r.Frame(1234), fresh);
}

TEST(ResamplerTest, TapTablesAreSymmetricWithListedGains) {
  // Starting from 0.0 makes the sum a double; an integer 0 would cut each partial sum to a whole
  // number.
  auto sum = [](const auto& taps) { return std::accumulate(taps.begin(), taps.end(), 0.0); };
  EXPECT_NEAR(sum(PrefilterTaps11025), 0.988476, 1e-6);
  EXPECT_NEAR(sum(PrefilterTaps22050), 0.989936, 1e-6);
  EXPECT_NEAR(sum(PrefilterTaps44100), 0.990142, 1e-6);
  EXPECT_NEAR(sum(InterpolationTaps), 8.0, 0.01);
  EXPECT_EQ(InterpolationTaps[32], 1.0f);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(InterpolationTaps[i], InterpolationTaps[64 - i]);
  for (int i = 0; i < 101; ++i) EXPECT_EQ(PrefilterTaps44100[i], PrefilterTaps44100[100 - i]);
  // Covers taps 8, 16, 24, 40, 48 and 56. With the centre tap at 1.0, zeros at these steps let a
  // pre-filtered sample through unchanged at phase 0.
  for (int i = 8; i < 64; i += 8) {
    if (i == 32) continue;
    EXPECT_EQ(InterpolationTaps[i], 0.0f);
  }
}

// A failed allocation leaves what was obtained recorded, so that freeing
// releases exactly that; a second free releases nothing.
TEST(ResamplerTest, FailedAllocationKeepsObtainedBuffersForRelease) {
  // Static, so the lambda can count without a capture; set to zero below because the value
  // outlives a repeated run of the test in one process.
  static int calls;
  calls = 0;
  auto failSecond = [](std::size_t bytes) -> void* {
    return ++calls == 2 ? nullptr : std::malloc(bytes);
  };
  Resampler resampler;
  EXPECT_FALSE(PrepareResampler(resampler, 8000, failSecond));
  EXPECT_NE(resampler.ResamplerInputBuffer, nullptr);
  EXPECT_EQ(resampler.PrefilteredFrame, nullptr);
  // The third request is still made after the second has failed, so the grid is present although
  // set-up reports failure.
  EXPECT_NE(resampler.InterpolationGrid, nullptr);
  EXPECT_FALSE(ResamplerReady(resampler));
  FreeResamplerBuffers(resampler);
  EXPECT_EQ(resampler.ResamplerInputBuffer, nullptr);
  FreeResamplerBuffers(resampler);
}

}  // namespace
}  // namespace quorvel
