// Long runs of the hardest cases: the vectorised kernels and the paired
// solvers against the plain forms, bit for bit (signs of zero and NaN payloads included); the
// kernels on every instruction set that this processor runs, the plain form
// among them. The zero-input
// cases include sums that cancel to a few units in the last place, where a
// reordered sum rounds differently from the increasing-lag one: the kernel
// must notice and follow the latter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "adaptation/hybrid_window.h"
#include "adaptation/hybrid_window_fast.h"
#include "adaptation/levinson_durbin.h"
#include "adaptation/levinson_durbin_lanes.h"
#include "decoder/vector_synthesis.h"
#include "processor/instruction_set.h"
#include "reconstruction/synthesis_filter.h"
#include "tests/support/instruction_sets.h"

namespace quorvel {
namespace {

using testing_support::FloatBits;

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
      SynthesisZeroInputPlain(in.a, in.memory, expected);
      SynthesisZeroInput(in.a, in.memory, q);
      for (int n = 0; n < kVectorSize; ++n) {
        // Which NaN an addition of two NaNs keeps depends on the operand
        // order the compiler picks, so any NaN stands for a NaN; every
        // other output must be the same float, sign of zero included.
        if (std::isnan(expected[n]) && std::isnan(q[n])) continue;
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

// The reconstruction as first written: limited sums into the history, the
// memory moved down one vector entry by entry, the new outputs newest first.
TEST_P(KernelTest, StoreReconstructionMovesTheMemoryAsThePlainLoop) {
  std::mt19937 random(14);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    SynthesisMemoryBuffer memory;
    for (float& m : memory) m = 4095.0f * unit(random);
    float q[kVectorSize], z[kVectorSize];
    for (int n = 0; n < kVectorSize; ++n) {
      // Sums beyond the limit on either side, and zeros of both signs.
      q[n] = trial % 7 == 0 ? -0.0f : 6000.0f * unit(random);
      z[n] = trial % 7 == 0 ? (n % 2 ? 0.0f : -0.0f) : 3000.0f * unit(random);
    }
    const int slot = kVectorSize * (trial % kHistorySlots);
    SampleRing history{};
    float y[kVectorSize];
    SynthesisMemoryBuffer expectedMemory = memory;
    StoreReconstruction(q, z, memory, history, slot, y);

    for (int i = kSynthesisOrder - 1; i >= 0; --i)
      expectedMemory[i + kVectorSize] = expectedMemory[i];
    for (int n = 0; n < kVectorSize; ++n) {
      const float sum = q[n] + z[n];
      const float expected = sum > kSampleLimit    ? kSampleLimit
                             : sum < -kSampleLimit ? -kSampleLimit
                                                   : sum;
      ASSERT_EQ(FloatBits(y[n]), FloatBits(expected)) << "trial " << trial << " sample " << n;
      ASSERT_EQ(FloatBits(history[slot + n]), FloatBits(expected)) << "trial " << trial;
      expectedMemory[kVectorSize - 1 - n] = expected;
    }
    for (size_t i = 0; i < memory.size(); ++i) {
      ASSERT_EQ(FloatBits(memory[i]), FloatBits(expectedMemory[i]))
          << "trial " << trial << " " << i;
    }
  }
}

// PCM as nearbyint rounds (to nearest, halves to even) times 6, over the
// whole reconstruction range and on every half, in runs of one stream's
// vector, of a group's vectors (80), of a run past sixteen (17) and of all
// samples at once (whole sixteens and fours).
TEST_P(KernelTest, ConvertToPcmRoundsHalvesToEvenAndScales) {
  std::vector<float> samples;
  for (float v = -kSampleLimit; v <= kSampleLimit; v += 0.25f) samples.push_back(v);
  samples.push_back(-0.0f);
  samples.push_back(std::nextafter(0.5f, 0.0f));
  samples.push_back(std::nextafter(-2.5f, 0.0f));
  const int total = static_cast<int>(samples.size());
  for (const int run : {kVectorSize, kStreamsPerGroup * kVectorSize, 17, total}) {
    std::vector<int16_t> pcm(samples.size());
    for (int first = 0; first < total; first += run) {
      ConvertToPcm(samples.data() + first, pcm.data() + first, std::min(run, total - first));
    }
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(pcm[i], static_cast<int16_t>(std::nearbyint(samples[i]) * kOutputScale))
          << samples[i] << " in runs of " << run;
    }
    EXPECT_EQ(pcm[2], static_cast<int16_t>(-4094 * kOutputScale));  // -4094.5 to even
  }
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

// Several windows of one kind updated at once, one per lane, give what each
// gives alone: the same autocorrelation and the same state after every
// update, over groups of every size up to two quads and more, each
// window with values of its own. (The order of each lag's terms is proven
// on long runs, by the multi-stream digests.)
template <typename Window>
void ExpectWindowsAsAlone(const std::array<float, Window::kLength>& table, double decay,
                          std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  constexpr int kUpdates = 6;
  for (int count = 1; count <= 9; ++count) {
    std::vector<Window> together(count), alone(count);
    for (int update = 0; update < kUpdates; ++update) {
      std::vector<std::vector<float>> values(count, std::vector<float>(Window::kBlock));
      std::vector<Window*> windowOf;
      std::vector<const float*> valuesOf;
      std::vector<std::array<float, Window::kOrder + 1>> R(count), RAlone(count);
      std::vector<std::array<float, Window::kOrder + 1>*> ROf;
      for (int s = 0; s < count; ++s) {
        for (float& v : values[s]) {
          v = random() % 17 == 0 ? 0.0f : unit(random) * std::pow(10.0f, 3.0f * unit(random));
        }
        windowOf.push_back(&together[s]);
        valuesOf.push_back(values[s].data());
        ROf.push_back(&R[s]);
        HybridWindow(alone[s], values[s].data(), decay, table, RAlone[s]);
      }
      HybridWindows(windowOf.data(), valuesOf.data(), count, decay, table, ROf.data());
      for (int s = 0; s < count; ++s) {
        for (int k = 0; k <= Window::kOrder; ++k) {
          ASSERT_EQ(FloatBits(R[s][k]), FloatBits(RAlone[s][k]))
              << "order " << Window::kOrder << " count " << count << " stream " << s << " update "
              << update << " lag " << k;
          ASSERT_EQ(FloatBits(together[s].recursive[k]), FloatBits(alone[s].recursive[k]));
        }
        ASSERT_EQ(together[s].buffer, alone[s].buffer);
      }
    }
  }
}

TEST_P(KernelTest, HybridWindowsGiveEachWindowAlone) {
  std::mt19937 random(14);
  ExpectWindowsAsAlone<SynthesisWindowState>(SynthesisWindow, kSynthesisWindowDecay, random);
  ExpectWindowsAsAlone<GainWindowState>(GainWindow, kGainWindowDecay, random);
  ExpectWindowsAsAlone<WeightingWindowState>(WeightingWindow, kWeightingWindowDecay, random);
}

// Order-36 and order-10 recursions solved side by side give what each
// solver gives alone: the same success or failure and, on success, the same
// coefficients, with one order-10 companion (the decoder's cycle) or two
// (the encoder's). The inputs include solves that fail at the start (R[M] =
// 0, R[0] = 0), part way (an error that turns negative) and at the end, and
// magnitudes from the subnormal singles up to 2^120.
// Solved as several streams at once, in groups of every size up to a few
// solve groups, each stream gives the same again.
void ExpectSolvedAsAlone(const SynthesisPrediction& synthesis, const Order10Prediction& order10,
                         const SynthesisPrediction& alone, const Order10Prediction& order10Alone,
                         int trial) {
  ASSERT_EQ(synthesis.solved, alone.solved) << "trial " << trial;
  ASSERT_EQ(order10.solved, order10Alone.solved) << "trial " << trial;
  for (int i = 0; alone.solved && i <= kSynthesisOrder; ++i) {
    ASSERT_EQ(FloatBits(synthesis.a[i]), FloatBits(alone.a[i])) << "trial " << trial << " a" << i;
  }
  for (int i = 0; order10Alone.solved && i <= kGainPredictorOrder; ++i) {
    ASSERT_EQ(FloatBits(order10.a[i]), FloatBits(order10Alone.a[i]))
        << "trial " << trial << " g" << i;
  }
}

TEST_P(KernelTest, SolvePredictorsEqualEachSolverAlone) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int solved[3] = {0, 0, 0};
  int failed[3] = {0, 0, 0};
  constexpr int kTrials = 4000;
  std::vector<SynthesisPrediction> streamSynthesis, aloneSynthesis;
  std::vector<Order10Prediction> streamFirst, streamSecond, aloneFirst, aloneSecond;
  for (int trial = 0; trial < kTrials; ++trial) {
    SynthesisPrediction synthesis;
    Order10Prediction first, second;
    // Autocorrelation-like sequences, made degenerate now and then.
    const float decayLong = 0.5f + 0.5f * std::fabs(unit(random));
    const float decayFirst = 0.5f + 0.5f * std::fabs(unit(random));
    const float decaySecond = 0.5f + 0.5f * std::fabs(unit(random));
    for (int k = 0; k <= kSynthesisOrder; ++k)
      synthesis.R[k] = std::pow(decayLong, k) * (1.0f + 0.3f * unit(random));
    for (int k = 0; k <= kGainPredictorOrder; ++k) {
      first.R[k] = std::pow(decayFirst, k) * (1.0f + 0.9f * unit(random));
      second.R[k] = std::pow(decaySecond, k) * (1.0f + 0.9f * unit(random));
    }
    switch (trial % 8) {
      case 1:
        synthesis.R[kSynthesisOrder] = 0.0f;
        break;
      case 2:
        first.R[0] = 0.0f;
        second.R[kGainPredictorOrder] = 0.0f;
        break;
      case 3:
        first.R[kGainPredictorOrder] = 0.0f;
        synthesis.R[0] = -1.0f;
        break;
      case 4:
        second.R[0] = 0.0f;
        break;
      case 5:  // magnitudes at the foot of single precision, many of them subnormal
        for (float& r : synthesis.R) r *= 0x1p-130f;
        for (float& r : first.R) r *= 0x1p-120f;
        break;
      case 6:  // a first coefficient below the least normal single
        synthesis.R[1] = synthesis.R[0] * 0x1p-130f;
        second.R[1] = second.R[0] * -0x1p-128f;
        break;
      case 7:  // large magnitudes
        for (float& r : synthesis.R) r *= 0x1p100f;
        for (float& r : second.R) r *= 0x1p120f;
        break;
      default:
        break;
    }
    SynthesisPrediction alone = synthesis;
    Order10Prediction firstAlone = first, secondAlone = second;
    alone.solved = LevinsonDurbinLong(alone.R.data(), alone.a.data(), kSynthesisOrder);
    firstAlone.solved =
        LevinsonDurbinShort(firstAlone.R.data(), firstAlone.a.data(), kGainPredictorOrder);
    secondAlone.solved =
        LevinsonDurbinShort(secondAlone.R.data(), secondAlone.a.data(), kGainPredictorOrder);

    streamSynthesis.push_back(synthesis);
    streamFirst.push_back(first);
    streamSecond.push_back(second);
    aloneSynthesis.push_back(alone);
    aloneFirst.push_back(firstAlone);
    aloneSecond.push_back(secondAlone);

    SynthesisPrediction pairSynthesis = synthesis;
    Order10Prediction pairFirst = first;
    SolvePredictors(pairSynthesis, pairFirst);
    ExpectSolvedAsAlone(pairSynthesis, pairFirst, alone, firstAlone, trial);

    SolvePredictors(synthesis, first, second);
    ExpectSolvedAsAlone(synthesis, first, alone, firstAlone, trial);
    ExpectSolvedAsAlone(synthesis, second, alone, secondAlone, trial);

    ++(alone.solved ? solved : failed)[0];
    ++(firstAlone.solved ? solved : failed)[1];
    ++(secondAlone.solved ? solved : failed)[2];
  }
  for (const bool withSecond : {false, true}) {
    std::vector<SynthesisPrediction> synthesis = streamSynthesis;
    std::vector<Order10Prediction> first = streamFirst, second = streamSecond;
    std::vector<SynthesisPrediction*> synthesisOf;
    std::vector<Order10Prediction*> firstOf, secondOf;
    for (int trial = 0; trial < kTrials; ++trial) {
      synthesisOf.push_back(&synthesis[trial]);
      firstOf.push_back(&first[trial]);
      secondOf.push_back(&second[trial]);
    }
    for (int at = 0, count = 1; at < kTrials; at += count, count = count % 17 + 1) {
      count = std::min(count, kTrials - at);
      if (withSecond) {
        SolvePredictors(&synthesisOf[at], &firstOf[at], &secondOf[at], count);
      } else {
        SolvePredictors(&synthesisOf[at], &firstOf[at], count);
      }
    }
    for (int trial = 0; trial < kTrials; ++trial) {
      ExpectSolvedAsAlone(synthesis[trial], first[trial], aloneSynthesis[trial], aloneFirst[trial],
                          trial);
      if (withSecond) {
        ExpectSolvedAsAlone(synthesis[trial], second[trial], aloneSynthesis[trial],
                            aloneSecond[trial], trial);
      }
    }
  }
  // Both outcomes occur for every solve.
  for (int s = 0; s < 3; ++s) {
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
