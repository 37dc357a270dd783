// The synthesis filter's fast forms against its plain forms, bit for bit
// (signs of zero and NaN payloads included): the one-stream entries on
// every instruction set, and a group's zero-input response and
// reconstruction, whichever form the group takes on that set.
#include "reconstruction/synthesis_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reconstruction/reconstruction_group.h"
#include "reconstruction/synthesis_filter_fast.h"
#include "tests/support/kernel_inputs.h"

namespace quorvel {
namespace {

using testing_support::FillValues;
using testing_support::FloatBits;
using testing_support::ValueKind;

struct Stream {
  BackwardAdaptationState adaptation{};
  SynthesisMemoryBuffer SynthesisMemory{};
  float e[kVectorSize];
  int slot = 0;
};

Stream MakeStream(ValueKind kind, std::mt19937& random) {
  Stream s;
  s.adaptation.SynthesisCoefficients =
      testing_support::MakeCoefficients<kSynthesisOrder>(kind, random);
  FillValues(kind, random, 4095.0f, s.SynthesisMemory.data(),
             static_cast<int>(s.SynthesisMemory.size()));
  // The excitation is finite, as the codec's always is (a gain of at most
  // 1000 times a codevector): with a NaN on both sides of q + z, which
  // NaN comes out is the compiler's choice of operand order.
  FillValues(kind == ValueKind::kNotFinite ? ValueKind::kRandom : kind, random, 2000.0f, s.e,
             kVectorSize);
  FillValues(ValueKind::kRandom, random, 4095.0f, s.adaptation.SampleHistory.data(),
             static_cast<int>(s.adaptation.SampleHistory.size()));
  s.slot = kVectorSize * static_cast<int>(random() % kHistorySlots);
  if (kind == ValueKind::kCancelling) {
    // a36 chosen so that the first output nearly cancels.
    SynthesisCoefficientSet& a = s.adaptation.SynthesisCoefficients;
    double partial = 0.0;
    for (int i = 1; i < kSynthesisOrder; ++i) {
      partial += static_cast<double>(a[i]) * static_cast<double>(s.SynthesisMemory[i - 1]);
    }
    if (s.SynthesisMemory[kSynthesisOrder - 1] == 0.0f)
      s.SynthesisMemory[kSynthesisOrder - 1] = 1.0f;
    a[kSynthesisOrder] =
        static_cast<float>(-partial / static_cast<double>(s.SynthesisMemory[kSynthesisOrder - 1]));
  }
  return s;
}

void ExpectSameBits(const float* actual, const float* expected, int n, const std::string& what) {
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(testing_support::SameValue(actual[i], expected[i]))
        << what << " entry " << i << ": " << actual[i] << " for " << expected[i];
  }
}

using SynthesisFilterKernels = testing_support::KernelCaseTest;

TEST_P(SynthesisFilterKernels, OneStreamEntriesGiveThePlainValues) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 400; ++trial) {
    Stream fast = MakeStream(kind(), random);
    Stream plain = fast;
    float q[kVectorSize], qPlain[kVectorSize];
    SynthesisZeroInput(fast.adaptation.SynthesisCoefficients, fast.SynthesisMemory, q);
    SynthesisZeroInputPlain(plain.adaptation.SynthesisCoefficients, plain.SynthesisMemory, qPlain);
    const std::string where = "trial " + std::to_string(trial);
    ExpectSameBits(q, qPlain, kVectorSize, where + " zero input");
    // The frame loops' form, from the coefficients kept widened.
    WideSynthesisCoefficients wide;
    WidenSynthesisCoefficients(fast.adaptation.SynthesisCoefficients, wide);
    float qWide[kVectorSize];
    SynthesisZeroInput(wide, fast.SynthesisMemory, qWide);
    ExpectSameBits(qWide, qPlain, kVectorSize, where + " zero input from widened coefficients");
    float z[kVectorSize], y[kVectorSize], yPlain[kVectorSize];
    SynthesisZeroState(fast.adaptation.SynthesisCoefficients, fast.e, z);
    StoreReconstruction(q, z, fast.SynthesisMemory, fast.adaptation.SampleHistory, fast.slot, y);
    StoreReconstructionPlain(q, z, plain.SynthesisMemory, plain.adaptation.SampleHistory,
                             plain.slot, yPlain);
    ExpectSameBits(y, yPlain, kVectorSize, where + " reconstruction");
    ExpectSameBits(fast.SynthesisMemory.data(), plain.SynthesisMemory.data(),
                   static_cast<int>(plain.SynthesisMemory.size()), where + " memory");
    ExpectSameBits(fast.adaptation.SampleHistory.data(), plain.adaptation.SampleHistory.data(),
                   kHistoryLength, where + " history");
  }
}

// Several vectors in a row, so that a group kept in lanes carries its
// memories from one to the next, and a coefficient change in between.
TEST_P(SynthesisFilterKernels, GroupGivesEachStreamsPlainValues) {
  std::mt19937 random = Random();
  constexpr int kVectors = 6;
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<Stream> group, plain;
    for (int s = 0; s < count(); ++s) group.push_back(MakeStream(kind(), random));
    plain = group;
    for (int first = 0; first < count(); first += kStreamsPerGroup) {
      const int size = std::min(count() - first, kStreamsPerGroup);
      Stream* members[kStreamsPerGroup];
      for (int s = 0; s < size; ++s) members[s] = &group[first + s];
      auto lanes = std::make_unique<ReconstructionGroup>(members, size);
      for (int v = 0; v < kVectors; ++v) {
        if (v == kVectors / 2) {
          // The first stream adapts: its new set enters the group.
          group[first].adaptation.SynthesisCoefficients =
              testing_support::MakeCoefficients<kSynthesisOrder>(kind(), random);
          plain[first].adaptation.SynthesisCoefficients =
              group[first].adaptation.SynthesisCoefficients;
          lanes->EnterSynthesisCoefficients(1u);
        }
        float q[kStreamsPerGroup][kVectorSize], z[kStreamsPerGroup][kVectorSize],
            y[kStreamsPerGroup][kVectorSize];
        float *qOf[kStreamsPerGroup], *zOf[kStreamsPerGroup], *yOf[kStreamsPerGroup];
        const float* eOf[kStreamsPerGroup];
        int slots[kStreamsPerGroup];
        for (int s = 0; s < size; ++s) {
          qOf[s] = q[s];
          zOf[s] = z[s];
          yOf[s] = y[s];
          eOf[s] = group[first + s].e;
          slots[s] = (group[first + s].slot + kVectorSize * v) % kHistoryLength;
        }
        SynthesisZeroInput(*lanes, qOf);
        const float* const* qIn = qOf;
        Reconstruct(*lanes, qIn, eOf, zOf, slots, yOf);
        for (int s = 0; s < size; ++s) {
          Stream& alone = plain[first + s];
          float qPlain[kVectorSize], zPlain[kVectorSize], yPlain[kVectorSize];
          SynthesisZeroInputPlain(alone.adaptation.SynthesisCoefficients, alone.SynthesisMemory,
                                  qPlain);
          SynthesisZeroState(alone.adaptation.SynthesisCoefficients, alone.e, zPlain);
          StoreReconstructionPlain(qPlain, zPlain, alone.SynthesisMemory,
                                   alone.adaptation.SampleHistory, slots[s], yPlain);
          const std::string where = "trial " + std::to_string(trial) + " stream " +
                                    std::to_string(first + s) + " vector " + std::to_string(v);
          ExpectSameBits(q[s], qPlain, kVectorSize, where + " zero input");
          ExpectSameBits(z[s], zPlain, kVectorSize, where + " zero state");
          ExpectSameBits(y[s], yPlain, kVectorSize, where + " reconstruction");
        }
      }
      lanes.reset();  // leaving the group writes the memories back
      for (int s = first; s < first + size; ++s) {
        const std::string where = "trial " + std::to_string(trial) + " stream " + std::to_string(s);
        ExpectSameBits(group[s].SynthesisMemory.data(), plain[s].SynthesisMemory.data(),
                       static_cast<int>(plain[s].SynthesisMemory.size()), where + " memory");
        ExpectSameBits(group[s].adaptation.SampleHistory.data(),
                       plain[s].adaptation.SampleHistory.data(), kHistoryLength,
                       where + " history");
      }
    }
  }
}

QUORVEL_KERNEL_CASES(SynthesisFilterKernels);

}  // namespace
}  // namespace quorvel
