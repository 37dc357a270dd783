// The adaptation's analyses against their plain forms, bit for bit: the
// hybrid windows of every kind, one at a time and side by side, and the
// Levinson-Durbin solves of a group against each solver alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "adaptation/hybrid_window.h"
#include "adaptation/hybrid_window_fast.h"
#include "adaptation/levinson_durbin.h"
#include "adaptation/levinson_durbin_lanes.h"
#include "tests/support/kernel_inputs.h"

namespace quorvel {
namespace {

using testing_support::FillValues;
using testing_support::FloatBits;
using testing_support::ValueKind;

// Runs the grouped and vectorised adaptation kernels and their reference forms on the same drawn
// inputs, and compares the results entry by entry. The window checks keep one copy of the state
// per form and carry it through several updates, so an error left in the state can show up in a
// later autocorrelation. The block sums are compared directly, and the group solves are set
// against the single solvers run on the same R. The comparison walks the length of the expected
// array, so the actual one must be at least as long, and a mismatch ends only that comparison, not
// the calling test.
template <typename Array>
void ExpectSameBits(const Array& actual, const Array& expected, const std::string& what) {
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(testing_support::SameValue(actual[i], expected[i]))
        << what << " entry " << i << ": " << actual[i] << " for " << expected[i];
  }
}

// Three updates of `count` windows of one kind: HybridWindow of each on
// the case's set and HybridWindows of the group against HybridWindowPlain.
template <typename State>
void CheckWindows(ValueKind kind, int count, std::mt19937& random, double decay,
                  const std::array<float, State::kLength>& table, float scale) {
  using Autocorrelation = std::array<float, State::kOrder + 1>;
  // One set of states per form, since an update changes its state in place and the forms must not
  // see each other's changes.
  std::vector<State> plain(count), alone(count), group(count);
  for (int s = 0; s < count; ++s) {
    FillValues(kind, random, scale, plain[s].buffer.data(), State::kLength);
    // The recursive part holds sums of products, so its scale is the square of the sample scale:
    // 60 for samples gives 3600 here. It is plain random for every kind, and only the samples take
    // the hard values.
    FillValues(ValueKind::kRandom, random, scale * scale, plain[s].recursive.data(),
               State::kOrder + 1);
  }
  alone = plain;
  group = plain;
  for (int update = 0; update < 3; ++update) {
    // Sized in full before the loop below takes addresses into them; growing them afterwards would
    // leave the pointers dangling.
    std::vector<std::array<float, State::kBlock>> values(count);
    std::vector<Autocorrelation> R(count), RAlone(count), RGroup(count);
    std::vector<State*> groupOf;
    std::vector<const float*> valuesOf;
    std::vector<Autocorrelation*> ROf;
    for (int s = 0; s < count; ++s) {
      FillValues(kind, random, scale, values[s].data(), State::kBlock);
      groupOf.push_back(&group[s]);
      valuesOf.push_back(values[s].data());
      ROf.push_back(&RGroup[s]);
    }
    // The group call gets pointers to states, inputs and results in the same stream order, so
    // entry s of each belongs to stream s.
    HybridWindows(groupOf.data(), valuesOf.data(), count, decay, table, ROf.data());
    for (int s = 0; s < count; ++s) {
      HybridWindowPlain(plain[s], values[s].data(), decay, table, R[s]);
      HybridWindow(alone[s], values[s].data(), decay, table, RAlone[s]);
      const std::string where = "order " + std::to_string(State::kOrder) + " stream " +
                                std::to_string(s) + " update " + std::to_string(update);
      ExpectSameBits(RAlone[s], R[s], where + " alone");
      ExpectSameBits(RGroup[s], R[s], where + " in a group");
      // The recursion is compared as well as R, because it feeds the next update.
      ExpectSameBits(alone[s].recursive, plain[s].recursive, where + " alone, recursion");
      ExpectSameBits(group[s].recursive, plain[s].recursive, where + " in a group, recursion");
    }
  }
}

using AdaptationKernels = testing_support::KernelCaseTest;

TEST_P(AdaptationKernels, HybridWindowsGiveThePlainAutocorrelations) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 10; ++trial) {
    // One generator runs through the three window kinds and all the trials, so adding or moving a
    // call changes the inputs of those after it.
    CheckWindows<SynthesisWindowState>(kind(), count(), random, kSynthesisWindowDecay,
                                       SynthesisWindow, 4095.0f);
    CheckWindows<GainWindowState>(kind(), count(), random, kGainWindowDecay, GainWindow, 60.0f);
    CheckWindows<WeightingWindowState>(kind(), count(), random, kWeightingWindowDecay,
                                       WeightingWindow, 32767.0f);
  }
}

TEST_P(AdaptationKernels, BlockAutocorrelationGivesThePlainSums) {
  std::mt19937 random = Random();
  // Forty samples beyond the longest window, so that the last block end below lies past it.
  std::vector<float> x(SynthesisWindowState::kLength + 40);
  for (int trial = 0; trial < 50; ++trial) {
    FillValues(kind(), random, 4095.0f, x.data(), static_cast<int>(x.size()));
    // Every order from 0 to 36, blocks from empty to longer than any window.
    const int M = trial % (kSynthesisOrder + 1);
    // The block starts at M or later, because lag k reads x[n - k] and the lowest index read is
    // first - M. Trial 38 gives M = 1 and first = 3, so the lowest is x[2].
    const int first = M + trial % 3;
    // An end equal to first is the empty block, for which both forms must still agree on all M + 1
    // lags.
    for (const int end :
         {first, first + 1, first + 5, SynthesisWindowState::kLength, static_cast<int>(x.size())}) {
      std::vector<float> P(M + 1), PPlain(M + 1);
      BlockAutocorrelation(x.data(), first, end, M, P.data());
      BlockAutocorrelationPlain(x.data(), first, end, M, PPlain.data());
      ExpectSameBits(P, PPlain, "M " + std::to_string(M) + " end " + std::to_string(end));
    }
  }
}

// An autocorrelation-like sequence of the kind: decaying, degenerate for
// the zeros and non-finite kinds, at the foot or top of single precision.
template <size_t N>
void MakeAutocorrelation(ValueKind kind, std::mt19937& random, std::array<float, N>& R) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float decay = 0.5f + 0.5f * std::fabs(unit(random));
  for (size_t k = 0; k < N; ++k) {
    // The factor lies between 0.4 and 1.6, lag 0 included, so a later lag can exceed R[0] and the
    // sequence need not be a valid autocorrelation. That lets solves fail as well as succeed.
    R[k] = std::pow(decay, static_cast<float>(k)) * (1.0f + 0.6f * unit(random));
  }
  switch (kind) {
    case ValueKind::kCancelling:  // nearly singular: a repeated tone
      // A pure cosine is predicted from its two previous values, so the prediction error almost
      // vanishes after order 2; the small offset keeps it from being exactly a tone. The sequence
      // drawn above is discarded.
      for (size_t k = 0; k < N; ++k) R[k] = std::cos(0.3f * static_cast<float>(k)) + 1e-6f;
      break;
    case ValueKind::kLarge:
      // The largest entry is about 1.6 times 2^100, still finite in single precision, whose limit
      // is near 2^128.
      for (float& r : R) r *= 0x1p100f;
      break;
    case ValueKind::kTiny:
      // 1.6 times 2^-130 is below the least normal single, 2^-126, so every entry becomes
      // subnormal or zero and loses precision.
      for (float& r : R) r *= 0x1p-130f;
      break;
    case ValueKind::kSignedZeros:
      // The zero goes to the first or the last lag, with either sign.
      R[random() % 2 == 0 ? 0 : N - 1] = random() % 2 == 0 ? 0.0f : -0.0f;
      break;
    case ValueKind::kNotFinite:
      R[random() % N] = std::numeric_limits<float>::quiet_NaN();
      break;
    case ValueKind::kRandom:
      break;
  }
}

TEST_P(AdaptationKernels, GroupSolvesGiveEachSolverAlone) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<SynthesisPrediction> synthesis(count());
    std::vector<Order10Prediction> first(count()), second(count());
    for (int s = 0; s < count(); ++s) {
      MakeAutocorrelation(kind(), random, synthesis[s].R);
      MakeAutocorrelation(kind(), random, first[s].R);
      // On even trials the second order-10 system is an ordinary one beside the hard ones, so a
      // failure in one solve must not disturb its neighbours.
      MakeAutocorrelation(trial % 2 == 0 ? ValueKind::kRandom : kind(), random, second[s].R);
    }
    // Copied before any solve, so that the call without a second system starts from the same
    // inputs as the call with one.
    std::vector<SynthesisPrediction> pairSynthesis = synthesis;
    std::vector<Order10Prediction> pairFirst = first;
    std::vector<SynthesisPrediction*> synthesisOf, pairSynthesisOf;
    std::vector<Order10Prediction*> firstOf, secondOf, pairFirstOf;
    for (int s = 0; s < count(); ++s) {
      synthesisOf.push_back(&synthesis[s]);
      firstOf.push_back(&first[s]);
      secondOf.push_back(&second[s]);
      pairSynthesisOf.push_back(&pairSynthesis[s]);
      pairFirstOf.push_back(&pairFirst[s]);
    }
    SolvePredictors(synthesisOf.data(), firstOf.data(), secondOf.data(), count());
    SolvePredictors(pairSynthesisOf.data(), pairFirstOf.data(), count());
    for (int s = 0; s < count(); ++s) {
      // The single solvers read R from copies taken after the group solve, so the comparison
      // relies on that solve leaving R as it was.
      SynthesisPrediction alone = synthesis[s];
      Order10Prediction firstAlone = first[s], secondAlone = second[s];
      alone.solved = LevinsonDurbinLong(alone.R.data(), alone.a.data(), kSynthesisOrder);
      firstAlone.solved =
          LevinsonDurbinShort(firstAlone.R.data(), firstAlone.a.data(), kGainPredictorOrder);
      secondAlone.solved =
          LevinsonDurbinShort(secondAlone.R.data(), secondAlone.a.data(), kGainPredictorOrder);
      const std::string where = "trial " + std::to_string(trial) + " stream " + std::to_string(s);
      ASSERT_EQ(synthesis[s].solved, alone.solved) << where;
      ASSERT_EQ(pairSynthesis[s].solved, alone.solved) << where;
      ASSERT_EQ(first[s].solved, firstAlone.solved) << where;
      ASSERT_EQ(pairFirst[s].solved, firstAlone.solved) << where;
      ASSERT_EQ(second[s].solved, secondAlone.solved) << where;
      // Coefficients are compared only when the solve succeeded; after a failure the flag alone
      // has to agree.
      if (alone.solved) {
        ExpectSameBits(synthesis[s].a, alone.a, where + " synthesis");
        ExpectSameBits(pairSynthesis[s].a, alone.a, where + " synthesis, pair");
      }
      if (firstAlone.solved) {
        ExpectSameBits(first[s].a, firstAlone.a, where + " first");
        ExpectSameBits(pairFirst[s].a, firstAlone.a, where + " first, pair");
      }
      if (secondAlone.solved) ExpectSameBits(second[s].a, secondAlone.a, where + " second");
    }
  }
}

QUORVEL_KERNEL_CASES(AdaptationKernels);

}  // namespace
}  // namespace quorvel
