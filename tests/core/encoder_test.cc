// Encoder blocks: search tables, codebook search, filtering and the staged
// hand-over of the encoder's adaptation.
#include "encoder/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "encoder/codebook_search.h"
#include "encoder/encoder_adaptation.h"
#include "encoder/encoder_filtering.h"
#include "reconstruction/synthesis_filter.h"
#include "tests/support/encoder_steps.h"

namespace quorvel {
namespace {

using testing_support::WeightInput;
using testing_support::ZeroInputResponse;

const ImpulseResponseSet kIdentity = {1, 0, 0, 0, 0};

TEST(CodevectorEnergiesTest, IdentityResponseGivesRowEnergies) {
  EnergyTable E;
  ComputeCodevectorEnergies(kIdentity, E);
  EXPECT_EQ(E[58], 12824182 / 4194304.0f);
  EXPECT_EQ(E[96], 6734102 / 4194304.0f);
  int smallestOf64 = 0, smallest = 0;
  for (int j = 0; j < kShapeCount; ++j) {
    if (j < 64 && E[j] < E[smallestOf64]) smallestOf64 = j;
    if (E[j] < E[smallest]) smallest = j;
  }
  EXPECT_EQ(smallestOf64, 58);
  EXPECT_EQ(smallest, 96);
}

TEST(ImpulseResponseTest, FirstOrderSynthesisFilter) {
  SynthesisCoefficientSet a{};
  a[0] = 1.0f;
  a[1] = -0.5f;
  WeightingCoefficientSet pass{};
  pass[0] = 1.0f;
  const ImpulseResponseSet h = ComputeImpulseResponse(a, pass, pass);
  const ImpulseResponseSet expected = {1, 0.5f, 0.25f, 0.125f, 0.0625f};
  EXPECT_EQ(h, expected);
}

TEST(BackwardFilterTargetTest, IdentityResponseKeepsTarget) {
  const float u[5] = {1.5f, -2, 0.25f, 7, -3};
  float p[5];
  BackwardFilterTarget(kIdentity, u, p);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], u[i]);
}

struct SearchCase {
  const char* name;
  float p0;      // p = (p0, 0, 0, 0, 0), so c = p0 * 668 / 2048 for shape 0
  float energy;  // E[0]
  Codeword expected;
};

// Only shape 0 can win (every other energy is huge). With p0 = 363 and
// E[0] = 167, |c| = 242484 / 2048 is exactly E[0] * 0.708984375: on a
// threshold the smaller magnitude wins, and the sign comes from c.
const SearchCase kSearchCases[] = {
    {"on_lowest_threshold", 363, 167, MakeCodeword(0, 0)},
    {"on_lowest_threshold_negative", -363, 167, MakeCodeword(0, 4)},
    {"just_above_lowest_threshold", 363, 166.99f, MakeCodeword(0, 1)},
    {"largest_level", 363, 10, MakeCodeword(0, 3)},
    {"largest_level_negative", -363, 10, MakeCodeword(0, 7)},
};

class SearchCodebookTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchCodebookTest, PicksGainByThresholds) {
  EnergyTable E;
  E.fill(1e20f);
  E[0] = GetParam().energy;
  const float p[5] = {GetParam().p0, 0, 0, 0, 0};
  EXPECT_EQ(SearchCodebook(p, E, 128), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchCodebookTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                           return info.param.name;
                         });

TEST(SearchCodebookTest, ZeroTargetPicksSmallestEnergyAndTiesGoLow) {
  EnergyTable E;
  ComputeCodevectorEnergies(kIdentity, E);
  const float p[5] = {};
  EXPECT_EQ(SearchCodebook(p, E, 64), 464);
  EXPECT_EQ(SearchCodebook(p, E, 128), MakeCodeword(96, 0));
  EnergyTable flat;
  flat.fill(2.0f);
  EXPECT_EQ(SearchCodebook(p, flat, 128), 0);  // equal distortions: lowest shape
}

class EncoderStateTest : public testing::Test {
 protected:
  void SetUp() override {
    uint32_t perFrame = 0, bytes = 0;
    ASSERT_EQ(InitEncoder(state, 8000, perFrame, bytes), 0);
  }
  void TearDown() override { FreeEncoderBuffers(state); }
  EncoderState state;
};

TEST_F(EncoderStateTest, ResetFiltersPassInputAndHaveNoZeroInputResponse) {
  const float input[5] = {1, -2, 3, -4, 5};
  float w[5];
  WeightInput(state, input, w);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(w[k], input[k]);
  state.SynthesisMemory.fill(100.0f);  // the reset synthesis filter ignores it
  ZeroInputParts first, second;
  ZeroInputResponse(state, first);
  ZeroInputResponse(state, second);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(first.q[k], 0.0f);
    EXPECT_EQ(first.z[k], 0.0f);
    EXPECT_EQ(second.z[k], first.z[k]);
  }
}

TEST_F(EncoderStateTest, LimitedReconstructionKeepsUnlimitedWeightingOutput) {
  const float e[5] = {5000, -4100.25f, 10, 0, 0};
  ZeroInputParts parts{};
  float s[5];
  WideWeightingCoefficients weighting;
  WidenWeightingCoefficients(state.WeightingNumerator, state.WeightingDenominator, weighting);
  UpdateFilterState(state, weighting, e, 10, parts, s);
  EXPECT_EQ(state.adaptation.SampleHistory[10], 4095.0f);
  EXPECT_EQ(state.adaptation.SampleHistory[11], -4095.0f);
  EXPECT_EQ(state.adaptation.SampleHistory[12], 10.0f);
  EXPECT_EQ(state.ReconstructionWeightingMemory.input[4], 4095.0f);
  EXPECT_EQ(state.ReconstructionWeightingMemory.output[4], 5000.0f);
  EXPECT_EQ(state.ReconstructionWeightingMemory.output[3], -4100.25f);
}

// Feeds one frame vector by vector as EncodeFrame does and records, after
// each vector, whether any staged set is pending and the live weighting
// numerator.
struct VectorTrace {
  bool pending;
  WeightingCoefficientSet numerator;
  SynthesisCoefficientSet synthesis;
};

std::vector<VectorTrace> TraceFrame(EncoderState& state, const std::vector<float>& working) {
  std::vector<VectorTrace> trace;
  for (int v = 0; v < kVectorsPerFrame; ++v) {
    const int32_t slot = NextSlot(state.adaptation.historySlot);
    state.adaptation.historySlot = slot;
    for (int i = 0; i < 5; ++i) state.frontEnd.InputHistory[slot + i] = working[v * 5 + i];
    EncodeVector(state, slot, ShapesSearched(v), nullptr);
    AdaptationCycle(state);
    const bool pending =
        state.stagedGainPredictorCoefficients.pending || state.stagedWeightingNumerator.pending ||
        state.stagedWeightingDenominator.pending || state.stagedImpulseResponse.pending ||
        state.stagedCodevectorEnergies.pending;
    trace.push_back({pending, state.WeightingNumerator, state.adaptation.SynthesisCoefficients});
  }
  return trace;
}

std::vector<float> WorkingChirp(int frame) {
  std::vector<float> working(kFrameSamples);
  for (int n = 0; n < kFrameSamples; ++n) {
    const double t = frame * kFrameSamples + n;
    working[n] = static_cast<float>(1000.0 * std::sin(0.05 * t + 0.0004 * t * t / 10));
  }
  return working;
}

TEST_F(EncoderStateTest, StagedSetsTakeEffectFromTheNextVector) {
  for (int frame = 0; frame < 3; ++frame) {
    const auto trace = TraceFrame(state, WorkingChirp(frame));
    for (int v = 0; v < kVectorsPerFrame; ++v) {
      const bool adapted = v == 3 || v == 11 || v == 19 || v == 27;
      EXPECT_EQ(trace[v].pending, adapted) << "frame " << frame << " vector " << v;
      // The live weighting filter only changes at the vector after an
      // adaptation, when the staged set is installed.
      if (v > 0 && !(v == 4 || v == 12 || v == 20 || v == 28)) {
        EXPECT_EQ(trace[v].numerator, trace[v - 1].numerator) << frame << " " << v;
      }
    }
    if (frame == 0) {
      // The first weighting solve succeeds on 20 input samples; the first
      // synthesis solve cannot (20 zeros, then 20 samples).
      EXPECT_NE(trace[4].numerator, trace[3].numerator);
      EXPECT_EQ(trace[3].synthesis, trace[0].synthesis);
    }
    EXPECT_FALSE(trace.back().pending);
  }
}

TEST_F(EncoderStateTest, SilenceKeepsPassThroughWeightingAndFirstCodeword464) {
  uint8_t frame[kFrameBytes];
  const std::vector<int16_t> silence(160, 0);
  EncodeFrame(state, silence.data(), frame);
  FrameCodewords codewords;
  UnpackFrame(codewords, frame);
  EXPECT_EQ(codewords[0], 464);
  WeightingCoefficientSet pass{};
  pass[0] = 1.0f;
  EXPECT_EQ(state.WeightingNumerator, pass);
  EXPECT_EQ(state.WeightingDenominator, pass);
}

// The search's choice is the codeword whose excitation, sent through the
// filters from their actual memories, lands nearest the weighted input:
// ties aside, no other of the 1024 codewords does better.
TEST_F(EncoderStateTest, SearchMatchesBruteForceWeightedError) {
  for (int frame = 0; frame < 20; ++frame) {
    const auto working = WorkingChirp(frame);
    for (int v = 0; v < kVectorsPerFrame; ++v) {
      const int32_t slot = NextSlot(state.adaptation.historySlot);
      state.adaptation.historySlot = slot;
      for (int i = 0; i < 5; ++i) state.frontEnd.InputHistory[slot + i] = working[v * 5 + i];
      if (frame >= 5 && v % 4 == 1) {
        // Evaluate every candidate on a copy that has installed its staged sets.
        EncoderState probe = state;
        probe.stagedWeightingNumerator.Install(probe.WeightingNumerator);
        probe.stagedWeightingDenominator.Install(probe.WeightingDenominator);
        probe.stagedGainPredictorCoefficients.Install(probe.adaptation.GainPredictorCoefficients);
        float w[5];
        WeightInput(probe, &probe.frontEnd.InputHistory[slot], w);
        ZeroInputParts zi;
        ZeroInputResponse(probe, zi);
        const float sigma =
            PredictGain(probe.adaptation.logGains, probe.adaptation.GainPredictorCoefficients);
        // Weighted squared error of a codeword's excitation through the
        // filters, against the target.
        auto weightedError = [&](Codeword codeword) {
          const ShapeVector cv = MakeCodevector(codeword);
          float e[5], x[5], y[5];
          for (int k = 0; k < 5; ++k) e[k] = sigma * cv[k];
          SynthesisZeroState(probe.adaptation.SynthesisCoefficients, e, x);
          WeightingZeroState(probe.WeightingNumerator, probe.WeightingDenominator, x, y);
          double error = 0;
          for (int k = 0; k < 5; ++k) error += std::pow(w[k] - zi.z[k] - y[k], 2);
          return error;
        };
        double bestError = 1e300;
        for (int c = 0; c < 1024; ++c)
          bestError = std::min(bestError, weightedError(static_cast<Codeword>(c)));
        const double error = weightedError(EncodeVector(state, slot, 128, nullptr));
        EXPECT_LE(error, bestError * (1 + 1e-4) + 1e-6) << "frame " << frame << " vector " << v;
      } else {
        EncodeVector(state, slot, ShapesSearched(v), nullptr);
      }
      AdaptationCycle(state);
    }
  }
}

}  // namespace
}  // namespace quorvel
