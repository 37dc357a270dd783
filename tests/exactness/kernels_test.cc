// The vectorised kernels and the paired solvers against the plain forms they
// replace, bit for bit (signs of zero and NaN payloads included); the
// kernels on every instruction set that this processor runs. The zero-input
// cases include sums that cancel to a few units in the last place, where a
// reordered sum rounds differently from the increasing-lag one: the kernel
// must notice and follow the latter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "adaptation/hybrid_window.h"
#include "adaptation/levinson_durbin.h"
#include "processor/instruction_set.h"
#include "reconstruction/synthesis_filter.h"
#include "tests/exactness/instruction_sets.h"

namespace quorvel {
namespace {

using testing_support::FloatBits;

// The zero-input response as first written: terms in increasing lag.
void ReferenceZeroInput(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                        float* q) {
  for (int n = 0; n < kVectorSize; ++n) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += static_cast<double>(a[i]) * q[n - i];
    for (int i = n + 1; i <= kSynthesisOrder; ++i)
      sum += static_cast<double>(a[i]) * memory[i - n - 1];
    q[n] = static_cast<float>(-sum);
  }
}

// The same sum with the lags in decreasing order: a legitimate order that
// rounds differently now and then.
float ReversedFirstOutput(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory) {
  double sum = 0.0;
  for (int i = kSynthesisOrder; i >= 1; --i) sum += static_cast<double>(a[i]) * memory[i - 1];
  return static_cast<float>(-sum);
}

enum class FilterCase {
  kSpeechLike,   // decaying coefficients, samples across the whole range
  kCancelling,   // a36 chosen so that the first output nearly cancels
  kQuiet,        // samples of a few thousandths
  kIdentity,     // all coefficients zero: every output is -0
  kSignedZeros,  // zero samples of both signs, zero and nonzero coefficients
  kNotFinite,    // a NaN or an infinity in the memory
};

struct FilterInput {
  SynthesisCoefficientSet a{};
  SynthesisMemoryBuffer memory{};
};

FilterInput MakeFilterInput(FilterCase kind, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  FilterInput in;
  in.a[0] = 1.0f;
  for (int i = 1; i <= kSynthesisOrder; ++i)
    in.a[i] = 1.8f * unit(random) * std::pow(0.9f, static_cast<float>(i));
  for (float& m : in.memory) m = std::nearbyint(4095.0f * unit(random) * 64.0f) / 64.0f;
  switch (kind) {
    case FilterCase::kSpeechLike:
      break;
    case FilterCase::kCancelling: {
      double partial = 0.0;
      for (int i = 1; i < kSynthesisOrder; ++i)
        partial += static_cast<double>(in.a[i]) * in.memory[i - 1];
      if (in.memory[kSynthesisOrder - 1] == 0.0f) in.memory[kSynthesisOrder - 1] = 1.0f;
      in.a[kSynthesisOrder] = static_cast<float>(-partial / in.memory[kSynthesisOrder - 1]);
      break;
    }
    case FilterCase::kQuiet:
      for (float& m : in.memory) m *= 1.0e-6f;
      break;
    case FilterCase::kIdentity:
      for (int i = 1; i <= kSynthesisOrder; ++i) in.a[i] = 0.0f;
      break;
    case FilterCase::kSignedZeros:
      for (int i = 0; i < kSynthesisOrder; ++i) {
        if (random() % 2) in.memory[i] = (random() % 2) ? 0.0f : -0.0f;
        if (random() % 2) in.a[i + 1] = (random() % 2) ? 0.0f : -0.0f;
      }
      break;
    case FilterCase::kNotFinite:
      in.memory[random() % kSynthesisOrder] = (random() % 2)
                                                  ? std::numeric_limits<float>::quiet_NaN()
                                                  : -std::numeric_limits<float>::infinity();
      break;
  }
  return in;
}

const FilterCase kFilterCases[] = {FilterCase::kSpeechLike,  FilterCase::kCancelling,
                                   FilterCase::kQuiet,       FilterCase::kIdentity,
                                   FilterCase::kSignedZeros, FilterCase::kNotFinite};

class KernelTest : public testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override { ASSERT_EQ(SelectInstructionSet(GetParam()), GetParam()); }
  void TearDown() override { SelectInstructionSet(SupportedInstructionSet()); }
};

TEST_P(KernelTest, ZeroInputRoundsAsTheIncreasingLagSum) {
  std::mt19937 random(11);
  int reorderedDiffers = 0;
  for (FilterCase kind : kFilterCases) {
    for (int trial = 0; trial < 20000; ++trial) {
      const FilterInput in = MakeFilterInput(kind, random);
      float expected[kVectorSize];
      float q[kVectorSize];
      ReferenceZeroInput(in.a, in.memory, expected);
      SynthesisZeroInput(in.a, in.memory, q);
      for (int n = 0; n < kVectorSize; ++n) {
        ASSERT_EQ(FloatBits(q[n]), FloatBits(expected[n]))
            << "case " << static_cast<int>(kind) << " trial " << trial << " output " << n << ": "
            << q[n] << " instead of " << expected[n];
      }
      if (std::isfinite(expected[0]) &&
          FloatBits(ReversedFirstOutput(in.a, in.memory)) != FloatBits(expected[0])) {
        ++reorderedDiffers;
      }
    }
  }
  // The table holds sums on which the order of the terms shows.
  EXPECT_GT(reorderedDiffers, 20);
}

// The blocks that the three hybrid windows use, and one of no window.
struct Block {
  int M, first, end;
};
const Block kBlocks[] = {{36, 36, 76}, {36, 76, 111}, {10, 10, 18}, {10, 18, 38},
                         {10, 10, 50}, {10, 50, 80},  {3, 5, 29}};

TEST_P(KernelTest, BlockAutocorrelationSumsEachLagInIncreasingN) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<float> x(111);
  for (const Block& b : kBlocks) {
    for (int trial = 0; trial < 2000; ++trial) {
      // Values of widely different sizes, so that each lag's rounding
      // depends on the order of its terms.
      for (float& v : x) v = unit(random) * std::pow(10.0f, 4.0f * unit(random));
      float P[37];
      BlockAutocorrelation(x.data(), b.first, b.end, b.M, P);
      for (int k = 0; k <= b.M; ++k) {
        double sum = 0.0;
        for (int n = b.first; n < b.end; ++n) sum += static_cast<double>(x[n]) * x[n - k];
        ASSERT_EQ(FloatBits(P[k]), FloatBits(static_cast<float>(sum)))
            << "M " << b.M << " block " << b.first << ".." << b.end << " lag " << k;
      }
    }
  }
}

// The two recursions solved side by side give what each solver gives alone:
// the same success or failure and, on success, the same coefficients. The
// inputs include solves that fail at the start (R[M] = 0, R[0] = 0), part
// way (an error that turns negative) and at the end.
TEST(SolverPairTest, SideBySideEqualsEachSolverAlone) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int solved[2] = {0, 0};
  int failed[2] = {0, 0};
  for (int trial = 0; trial < 4000; ++trial) {
    std::array<float, kSynthesisOrder + 1> RLong;
    std::array<float, kGainPredictorOrder + 1> RShort;
    // Autocorrelation-like sequences, made degenerate now and then.
    const float decayLong = 0.5f + 0.5f * std::fabs(unit(random));
    const float decayShort = 0.5f + 0.5f * std::fabs(unit(random));
    for (int k = 0; k <= kSynthesisOrder; ++k)
      RLong[k] = std::pow(decayLong, k) * (1.0f + 0.3f * unit(random));
    for (int k = 0; k <= kGainPredictorOrder; ++k)
      RShort[k] = std::pow(decayShort, k) * (1.0f + 0.9f * unit(random));
    switch (trial % 8) {
      case 1:
        RLong[kSynthesisOrder] = 0.0f;
        break;
      case 2:
        RShort[0] = 0.0f;
        break;
      case 3:
        RShort[kGainPredictorOrder] = 0.0f;
        RLong[0] = -1.0f;
        break;
      default:
        break;
    }
    std::array<float, kSynthesisOrder + 1> aLong, pairLong;
    std::array<float, kGainPredictorOrder + 1> aShort, pairShort;
    const bool longAlone = LevinsonDurbinLong(RLong.data(), aLong.data(), kSynthesisOrder);
    const bool shortAlone = LevinsonDurbinShort(RShort.data(), aShort.data(), kGainPredictorOrder);
    const SolvedPair pair =
        LevinsonDurbinLongAndShort(RLong.data(), pairLong.data(), kSynthesisOrder, RShort.data(),
                                   pairShort.data(), kGainPredictorOrder);
    ASSERT_EQ(pair.longSolved, longAlone) << "trial " << trial;
    ASSERT_EQ(pair.shortSolved, shortAlone) << "trial " << trial;
    for (int i = 0; longAlone && i <= kSynthesisOrder; ++i) {
      ASSERT_EQ(FloatBits(pairLong[i]), FloatBits(aLong[i])) << "trial " << trial << " a" << i;
    }
    for (int i = 0; shortAlone && i <= kGainPredictorOrder; ++i) {
      ASSERT_EQ(FloatBits(pairShort[i]), FloatBits(aShort[i])) << "trial " << trial << " g" << i;
    }
    ++(longAlone ? solved : failed)[0];
    ++(shortAlone ? solved : failed)[1];
  }
  // Both outcomes occur for both solvers.
  for (int s = 0; s < 2; ++s) {
    EXPECT_GT(solved[s], 100);
    EXPECT_GT(failed[s], 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, KernelTest,
                         testing::ValuesIn(testing_support::SupportedInstructionSets()),
                         [](const testing::TestParamInfo<InstructionSet>& info) {
                           return std::string(InstructionSetName(info.param));
                         });

}  // namespace
}  // namespace quorvel
