// Gain prediction and log-gain tracking of a group, from memories and
// coefficients kept in lanes, against the one-stream forms, bit for bit.
#include "adaptation/gain_prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "adaptation/gain_prediction_lanes.h"
#include "adaptation/gain_scaling.h"
#include "tests/support/kernel_inputs.h"

namespace quorvel {
namespace {

using testing_support::FloatBits;
using testing_support::ValueKind;

// One test stream's inputs and state. The test copies whole streams, so the group and the
// one-stream side start from equal values.
struct Stream {
  LogGainState logGains;
  GainCoefficientSet g;
  Codeword codeword;
  int slot;
};

// Log-gain memories are offsets from -32 dB up to what a gain of 1000
// gives; the excitation that updates them is a gain-scaled codevector.
Stream MakeStream(ValueKind kind, std::mt19937& random) {
  Stream s;
  ResetLogGains(s.logGains);
  for (float& m : s.logGains.GainPredictorMemory) {
    m = static_cast<float>(random() % 9000) / 100.0f - kLogGainOffset;
  }
  // Non-finite coefficients are swapped for signed zeros, so that kind never asks for a NaN or
  // infinite coefficient here.
  s.g = testing_support::MakeCoefficients<kGainPredictorOrder>(
      kind == ValueKind::kNotFinite ? ValueKind::kSignedZeros : kind, random);
  // The loop starts at 1 and leaves g[0] as it was made; only the entries from 1 to
  // kGainPredictorOrder shrink.
  if (kind == ValueKind::kTiny) {
    for (int i = 1; i <= kGainPredictorOrder; ++i) s.g[i] *= 1.0e-30f;
  }
  s.codeword = static_cast<Codeword>(random() % (kShapeCount * kGainCount));
  s.slot = static_cast<int>(random() % kHistorySlots);
  return s;
}

using GainPredictionKernels = testing_support::KernelCaseTest;

TEST_P(GainPredictionKernels, GroupGivesEachStreamsPlainValues) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<Stream> group, plain;
    for (int s = 0; s < count(); ++s) group.push_back(MakeStream(kind(), random));
    // The copy has to come before any kernel runs, since the group's update writes into its
    // streams through pointers.
    plain = group;
    // The last group may be partly filled: a count() of kStreamsPerGroup + 1 gives one full group
    // and then a group of one.
    for (int first = 0; first < count(); first += kStreamsPerGroup) {
      const int size = std::min(count() - first, kStreamsPerGroup);
      GainMemoryLanes memory{};
      GainCoefficientLanes coefficients{};
      LogGainState* states[kStreamsPerGroup];
      const GainCoefficientSet* sets[kStreamsPerGroup];
      Codeword codewords[kStreamsPerGroup];
      int slots[kStreamsPerGroup];
      for (int s = 0; s < size; ++s) {
        Stream& stream = group[first + s];
        EnterGainMemory(stream.logGains, s, memory);
        EnterGainCoefficients(stream.g, s, coefficients);
        // The pointers are needed beside the lanes because the update writes each stream's
        // LogGainHistory through them, while the predictor memory it works on is the one in the
        // lanes.
        states[s] = &stream.logGains;
        sets[s] = &stream.g;
        codewords[s] = stream.codeword;
        slots[s] = stream.slot;
      }
      // Three vectors, so that the lanes' memory moves on in between.
      for (int v = 0; v < 3; ++v) {
        float sigma[kStreamsPerGroup], sigmaKept[kStreamsPerGroup];
        // Both group forms must read the same memory, one with coefficients through pointers and
        // one with them from lanes, so both run before UpdateLogGains moves it on.
        PredictGain(memory, sets, sigma, size);
        PredictGain(memory, coefficients, sigmaKept, size);
        float e[kStreamsPerGroup][kVectorSize];
        float* eOf[kStreamsPerGroup];
        for (int s = 0; s < size; ++s) eOf[s] = e[s];
        GainScaledCodevectors(codewords, sigma, eOf, size);
        const float* const* eIn = eOf;
        UpdateLogGains(states, memory, eIn, slots, size);
        for (int s = 0; s < size; ++s) {
          Stream& alone = plain[first + s];
          const std::string where = "trial " + std::to_string(trial) + " stream " +
                                    std::to_string(first + s) + " vector " + std::to_string(v);
          const float sigmaAlone = PredictGain(alone.logGains, alone.g);
          // Comparing bit patterns tells +0 from -0, which a float comparison would treat as
          // equal.
          ASSERT_EQ(FloatBits(sigma[s]), FloatBits(sigmaAlone)) << where;
          ASSERT_EQ(FloatBits(sigmaKept[s]), FloatBits(sigmaAlone)) << where;
          const ShapeVector codevector = MakeCodevector(alone.codeword);
          float eAlone[kVectorSize];
          // The expected excitation is the plain product, entry by entry, and serves as reference
          // for both the group and the one-stream scaling.
          for (int i = 0; i < kVectorSize; ++i) eAlone[i] = sigmaAlone * codevector[i];
          float eOne[kVectorSize];
          GainScaledCodevector(alone.codeword, sigmaAlone, eOne);
          for (int i = 0; i < kVectorSize; ++i) {
            ASSERT_EQ(FloatBits(e[s][i]), FloatBits(eAlone[i])) << where;
            ASSERT_EQ(FloatBits(eOne[i]), FloatBits(eAlone[i])) << where;
          }
          // The excitations have already matched bit for bit, so a difference in the history
          // checked next comes from the update itself.
          UpdateLogGains(alone.logGains, eAlone, alone.slot);
          ASSERT_EQ(group[first + s].logGains.LogGainHistory, alone.logGains.LogGainHistory)
              << where;
        }
      }
      for (int s = 0; s < size; ++s) {
        // The predictor memory is copied back only after the last vector, so it is compared here
        // and not inside the vector loop.
        LeaveGainMemory(memory, s, group[first + s].logGains);
        ASSERT_EQ(group[first + s].logGains.GainPredictorMemory,
                  plain[first + s].logGains.GainPredictorMemory);
      }
    }
  }
}

QUORVEL_KERNEL_CASES(GainPredictionKernels);

}  // namespace
}  // namespace quorvel
