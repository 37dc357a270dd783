// Vector synthesis: output conversion, limiting and the first vectors of a
// new decoder.
#include <gtest/gtest.h>

#include "decoder/vector_synthesis.h"

namespace quorvel {
namespace {

struct PcmCase {
  float sample;
  int16_t pcm;
};

// The samples at 2.5 and 3.5 tell the rounding apart: 2.5 goes down to 2 and gives 12, 3.5 goes up
// to 4 and gives 24. At the limit, 4095 * 6 = 24570 still fits in 16 bits.
const PcmCase kPcmCases[] = {
    {2.5f, 12}, {3.5f, 24},       {-2.5f, -12},       {-0.5f, 0},
    {0.49f, 0}, {4095.0f, 24570}, {-4095.0f, -24570},
};

class ConvertToPcmTest : public testing::TestWithParam<PcmCase> {};

TEST_P(ConvertToPcmTest, RoundsHalfToEvenThenTimesSix) {
  // Starts at a value that no case expects, so a conversion that writes nothing fails even where
  // the result is 0.
  int16_t pcm = 1;
  ConvertToPcm(&GetParam().sample, &pcm, 1);
  EXPECT_EQ(pcm, GetParam().pcm);
}

INSTANTIATE_TEST_SUITE_P(Samples, ConvertToPcmTest, testing::ValuesIn(kPcmCases));

TEST(ReconstructionTest, LimitsStoredSamplesAndKeepsMemoryInStep) {
  SynthesisMemoryBuffer memory{};
  SampleRing history{};
  // Distinct values, so that a shift by the wrong distance shows up below.
  for (int i = 0; i < 36; ++i) memory[i] = static_cast<float>(i + 1);
  // The sums q + z are 5000, -4100.3, 7, 1 and 2; the first two pass the limit of 4095 on either
  // side.
  const float q[5] = {4000, -4000, 0, 1, 2};
  const float z[5] = {1000, -100.3f, 7, 0, 0};
  float y[5];
  StoreReconstruction(q, z, memory, history, 15, y);
  const float expected[5] = {4095, -4095, 7, 1, 2};
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(y[n], expected[n]);
    EXPECT_EQ(history[15 + n], expected[n]);
    EXPECT_EQ(memory[4 - n], expected[n]);  // newest first
  }
  // The older samples have moved back by exactly one vector, unchanged.
  for (int i = 0; i < 36; ++i) EXPECT_EQ(memory[5 + i], static_cast<float>(i + 1));
}

TEST(ReconstructionTest, ZeroInputWithIdentityFilterIsZeroAndOrderOneDecays) {
  SynthesisCoefficientSet a{};
  // With no feedback taps, the 8 in the memory must not reach the output.
  a[0] = 1.0f;
  SynthesisMemoryBuffer memory{};
  memory[0] = 8.0f;
  float q[5];
  SynthesisZeroInput(a, memory, q);
  for (float v : q) EXPECT_EQ(v, 0.0f);
  // Each output is half the one before, from 8 down to 4, 2, 1. This also needs the call above to
  // have left the memory as it was.
  a[1] = -0.5f;  // 1 / (1 - 0.5 z^-1)
  SynthesisZeroInput(a, memory, q);
  const float decay[5] = {4, 2, 1, 0.5f, 0.25f};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(q[n], decay[n]);
  const float e[5] = {1, 0, 0, 0, 0};
  float z[5];
  SynthesisZeroState(a, e, z);
  const float impulse[5] = {1, 0.5f, 0.25f, 0.125f, 0.0625f};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(z[n], impulse[n]);
}

TEST(DecodeVectorTest, FirstVectorOfCodeword511) {
  DecoderState state;
  InitDecoder(state);
  state.adaptation.historySlot = 0;  // the vector goes to slot 5
  int16_t pcm[5];
  WideSynthesisCoefficients wide;
  WidenSynthesisCoefficients(state.adaptation.SynthesisCoefficients, wide);
  DecodeVector(state, wide, 511, pcm);
  const float y[5] = {5.244845390319824f, -9.932417869567871f, 7.78293514251709f,
                      -5.78187894821167f, -0.8986537456512451f};
  // Each sample is rounded before the scaling: 5.24 becomes 5 * 6 = 30, and -9.93 becomes -10 * 6
  // = -60.
  const int16_t expected[5] = {30, -60, 48, -36, -6};
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(state.adaptation.SampleHistory[5 + n], y[n]);
    EXPECT_EQ(pcm[n], expected[n]);
  }
  // The log-gain history holds one entry per five-sample vector, so slot 5 goes with entry 1.
  EXPECT_EQ(state.adaptation.logGains.LogGainHistory[1], -15.549054145812988f);
  EXPECT_EQ(PredictGain(state.adaptation.logGains, state.adaptation.GainPredictorCoefficients),
            6.645077228546143f);
  EXPECT_EQ(state.adaptation.VectorPhase, 2);
}

}  // namespace
}  // namespace quorvel
