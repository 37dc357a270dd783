// Adaptation schedule and history gathering.
#include "adaptation/adaptation_cycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// Runs the trigger the way a frame loop does and lists the vectors of each
// frame after which it fires.
std::vector<int> AdaptingVectors(BackwardAdaptationState& state) {
  std::vector<int> vectors;
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    state.VectorPhase = NextVectorPhase(state.VectorPhase);
    if (AdaptationDue(state)) vectors.push_back(v);
  }
  return vectors;
}

TEST(AdaptationScheduleTest, AdaptsAfterVectors3_11_19_27InEveryFrame) {
  BackwardAdaptationState state;
  ResetBackwardAdaptation(state);
  const std::vector<int> expected = {3, 11, 19, 27};
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(AdaptingVectors(state), expected) << "frame " << frame;
    EXPECT_EQ(state.VectorPhase, 1);
    EXPECT_EQ(state.AdaptationToggle, 0);
  }
  ResetBackwardAdaptation(state);  // re-initialization between frames
  EXPECT_EQ(AdaptingVectors(state), expected);
}

struct GatherCase {
  int32_t slot;    // slot of the newest vector
  int firstEntry;  // first gathered ring entry
  int firstLogGainEntry;
};

// n = slot + 5 (mod 60): entries n-40..n-1 mod 60; m = n / 5: log-gain
// entries m-8..m-1 mod 12.
const GatherCase kGatherCases[] = {
    {55, 20, 4},  // n = 0
    {35, 0, 0},   // n = 40
    {20, 45, 9},  // n = 25
    {0, 25, 5},   // n = 5
};

class GatherTest : public testing::TestWithParam<GatherCase> {};

TEST_P(GatherTest, TakesTheNewestValuesOldestFirst) {
  const GatherCase& c = GetParam();
  SampleRing samples;
  for (int i = 0; i < kHistoryLength; ++i) samples[i] = static_cast<float>(i);
  LogGainRing logGains;
  for (int i = 0; i < kHistorySlots; ++i) logGains[i] = static_cast<float>(i);

  float gathered[40];
  GatherSamples(samples, c.slot, gathered);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(gathered[i], (c.firstEntry + i) % 60) << i;
  float gains[8];
  GatherLogGains(logGains, c.slot, gains);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gains[i], (c.firstLogGainEntry + i) % 12) << i;
}

INSTANTIATE_TEST_SUITE_P(Positions, GatherTest, testing::ValuesIn(kGatherCases));

TEST(AdaptationResetTest, StartingCoefficientsAndCarriedState) {
  BackwardAdaptationState state;
  EXPECT_EQ(state.VectorPhase, -4);
  state.SampleHistory[7] = 3.0f;
  state.historySlot = 35;
  state.AdaptationToggle = 1;
  state.synthesisWindow.recursive[2] = 5.0f;
  state.gainWindow.buffer[1] = 5.0f;
  ResetBackwardAdaptation(state);
  EXPECT_EQ(state.VectorPhase, 1);
  EXPECT_EQ(state.SampleHistory[7], 3.0f);
  EXPECT_EQ(state.historySlot, 35);
  EXPECT_EQ(state.AdaptationToggle, 1);
  EXPECT_EQ(state.synthesisWindow.recursive[2], 0.0f);
  EXPECT_EQ(state.gainWindow.buffer[1], 0.0f);
  SynthesisCoefficientSet identity{};
  identity[0] = 1.0f;
  EXPECT_EQ(state.SynthesisCoefficients, identity);
  GainCoefficientSet repeat{};
  repeat[0] = 1.0f;
  repeat[1] = -1.0f;
  EXPECT_EQ(state.GainPredictorCoefficients, repeat);
  for (float g : state.logGains.LogGainHistory) EXPECT_EQ(g, -32.0f);
  EXPECT_EQ(state.SynthesisBandwidthFactors[1], 0.98828125f);
}

// The first adaptation of a new codec sees 20 zeros then 20 samples: no two
// nonzero samples 36 apart and gain values only in the last 8 positions, so
// both solves fail and the starting coefficients stay.
TEST(AdaptationResetTest, FirstAdaptationOfNewCodecFails) {
  BackwardAdaptationState state;
  ResetBackwardAdaptation(state);
  for (int slot = 5; slot <= 20; slot += 5) {
    for (int i = 0; i < 5; ++i) state.SampleHistory[slot + i] = static_cast<float>(100 + slot + i);
    state.logGains.LogGainHistory[slot / 5] = 3.0f;
  }
  state.historySlot = 20;
  GatheredHistory gathered;
  GatherHistory(state, gathered);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(gathered.samples[i], 0.0f);
  const SynthesisCoefficientSet synthesisBefore = state.SynthesisCoefficients;
  const GainCoefficientSet gainBefore = state.GainPredictorCoefficients;
  SynthesisAnalysis synthesis;
  GainAnalysis gain;
  SynthesisAutocorrelation(state, gathered, synthesis);
  GainAutocorrelation(state, gathered, gain);
  SolvePredictors(synthesis, gain);
  EXPECT_FALSE(synthesis.solved);
  EXPECT_FALSE(gain.solved);
  ExpandSynthesisCoefficients(synthesis, state);
  ExpandGainCoefficients(gain, state.GainPredictorCoefficients);
  EXPECT_EQ(state.SynthesisCoefficients, synthesisBefore);
  EXPECT_EQ(state.GainPredictorCoefficients, gainBefore);
}

}  // namespace
}  // namespace quorvel
