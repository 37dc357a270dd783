// The encoder's lane-parallel kernels against their shape-by-shape and
// sample-by-sample forms, on every instruction set that this processor
// runs: the codebook search (including distortions that differ in double
// but round to the same float, exact ties, values on a gain threshold and
// distortions at the starting value, targets near the ends of single
// precision's range), the codevector energies, the
// backward filter, the resampler and the group's weighting-filter runs.
// Results must agree bit for bit: the same codeword, the same float bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "encoder/codebook_search.h"
#include "encoder/encoder.h"
#include "encoder/encoder_filtering.h"
#include "encoder/resampler.h"
#include "processor/instruction_set.h"

#ifndef QUORVEL_TEST_DATA_DIR
#define QUORVEL_TEST_DATA_DIR ""  // only the synthetic signals are used here
#endif
#include "tests/support/encoder_steps.h"
#include "tests/support/test_signals.h"

namespace quorvel {
namespace {

using testing_support::WeightInput;
using testing_support::ZeroInputResponse;

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::vector<InstructionSet> LaneSets() {
  std::vector<InstructionSet> sets;
  for (int set = 1; set <= static_cast<int>(SupportedInstructionSet()); ++set) {
    sets.push_back(static_cast<InstructionSet>(set));
  }
  return sets;
}

// Restores the widest set after a test that selects one.
class PathTest : public testing::Test {
 protected:
  void TearDown() override { SelectInstructionSet(SupportedInstructionSet()); }
};

// A filtered-shape energy table from a random impulse response.
EnergyTable RandomEnergies(std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  ImpulseResponseSet h = {1.0f, 0, 0, 0, 0};
  for (int i = 1; i < kVectorSize; ++i) h[i] = 1.5f * unit(random) / static_cast<float>(i);
  EnergyTable E;
  ComputeCodevectorEnergiesPlain(h, E);
  return E;
}

enum class SearchFamily {
  kSpeechLike,     // random targets against filtered-shape energies
  kRoundingTies,   // zero target, energies among a few adjacent floats
  kExactTies,      // zero target, energies drawn from two values
  kOnThresholds,   // energies that put |c| exactly on a threshold, and next to it
  kStartingValue,  // distortions at and around 1e31
  kNotFinite,      // infinite, zero and NaN energies among ordinary ones
  kExtremeScales,  // targets and energies near the ends of single precision's range
};

struct SearchCase {
  std::vector<float> p;
  EnergyTable E;
};

SearchCase MakeSearchCase(SearchFamily family, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 3);
  SearchCase c{std::vector<float>(kVectorSize, 0.0f), RandomEnergies(random)};
  const float scale = std::pow(10.0f, 3.0f * unit(random));
  switch (family) {
    case SearchFamily::kSpeechLike:
      for (float& v : c.p) v = scale * unit(random);
      break;
    case SearchFamily::kRoundingTies: {
      // d = E * 0.265869140625 exactly in double; neighbouring energies give
      // distortions that differ there but round to the same float.
      float base = std::fabs(unit(random)) * scale + 0.5f;
      for (float& e : c.E) {
        float v = base;
        for (int step = pick(random); step > 0; --step) v = std::nextafter(v, 1e30f);
        e = v;
      }
      break;
    }
    case SearchFamily::kExactTies:
      for (float& e : c.E) e = pick(random) < 2 ? 2.0f : 2.5f;
      break;
    case SearchFamily::kOnThresholds: {
      // Shape j with |c| exactly E * T for one threshold T, or E a unit in
      // the last place away (E of at most 9 significant bits keeps E * T
      // exact); the other shapes compete with energies of the same size.
      const int j = static_cast<int>(random() % 64);
      int i0 = 0;
      while (ShapeCodebook[j][i0] == 0.0f) ++i0;
      const float e =
          std::ldexp(static_cast<float>(1 + random() % 256), static_cast<int>(random() % 12) - 4);
      const float target = e * GainCodebook.gainThresholds[random() % 3];
      const float s0 = ShapeCodebook[j][i0];
      auto hits = [&](float v) {
        return std::fabs(static_cast<float>(static_cast<double>(s0) * v)) == target;
      };
      float p0 = (pick(random) < 2 ? 1.0f : -1.0f) * target / s0;
      float up = p0, down = p0;
      for (int tries = 0; tries < 4 && !hits(p0); ++tries) {
        up = std::nextafter(up, 1e30f);
        down = std::nextafter(down, -1e30f);
        p0 = hits(up) ? up : hits(down) ? down : p0;
      }
      c.p[i0] = p0;
      for (float& energy : c.E) energy *= e;
      const int step = pick(random);
      c.E[j] = step == 1 ? std::nextafter(e, 0.0f) : step == 2 ? std::nextafter(e, 1e30f) : e;
      break;
    }
    case SearchFamily::kStartingValue: {
      // d = E * 0.265869140625 - 1.03125 |c| near 1e31f. Energies a few
      // units in the last place around 1e31 / 0.265869140625; in half the
      // cases a tiny target lowers the distortions by up to 0.6 units of
      // 1e31f, so that some round to 1e31f while none falls below it.
      const float start = static_cast<float>(1e31 / GainCodebook.gainLevelsSquared[0]);
      const bool lowered = pick(random) < 2;
      for (float& e : c.E) {
        float v = start;
        for (int step = lowered ? pick(random) % 2 : pick(random) - 2; step != 0;
             step += step < 0 ? 1 : -1) {
          v = std::nextafter(v, step < 0 ? 0.0f : 1e38f);
        }
        e = v;
      }
      if (lowered) c.p[0] = (0.6f + 0.3f * unit(random)) * 1e23f;
      break;
    }
    case SearchFamily::kNotFinite:
      for (float& v : c.p) v = scale * unit(random);
      for (int n = 0; n < 6; ++n) {
        const float special[] = {std::numeric_limits<float>::infinity(), 0.0f,
                                 std::numeric_limits<float>::quiet_NaN()};
        c.E[random() % kShapeCount] = special[n % 3];
      }
      break;
    case SearchFamily::kExtremeScales: {
      // Correlations down among the subnormal floats or up past FLT_MAX,
      // energies of their size, and zero samples: the roundings of tiny and
      // overflowing correlations decide the gains.
      const int exponent = pick(random) < 2 ? -150 + static_cast<int>(random() % 60)
                                            : 90 + static_cast<int>(random() % 38);
      const float extreme = std::ldexp(1.0f, exponent);
      for (float& v : c.p) v = pick(random) == 0 ? 0.0f : extreme * unit(random);
      for (float& e : c.E) e *= std::ldexp(1.0f, std::min(exponent + 2, 118));
      break;
    }
  }
  return c;
}

struct SearchFamilyCase {
  const char* name;
  SearchFamily family;
};

const SearchFamilyCase kSearchFamilies[] = {
    {"speech_like", SearchFamily::kSpeechLike},
    {"rounding_ties", SearchFamily::kRoundingTies},
    {"exact_ties", SearchFamily::kExactTies},
    {"on_thresholds", SearchFamily::kOnThresholds},
    {"starting_value", SearchFamily::kStartingValue},
    {"not_finite", SearchFamily::kNotFinite},
    {"extreme_scales", SearchFamily::kExtremeScales},
};

void PrintTo(const SearchFamilyCase& c, std::ostream* out) { *out << c.name; }

class SearchPathTest : public testing::TestWithParam<SearchFamilyCase> {
 protected:
  void TearDown() override { SelectInstructionSet(SupportedInstructionSet()); }
};

TEST_P(SearchPathTest, EverySetChoosesTheShapeByShapeCodeword) {
  std::mt19937 random(1234);
  for (int trial = 0; trial < 3000; ++trial) {
    const SearchCase c = MakeSearchCase(GetParam().family, random);
    for (const int searchSize : {64, 128}) {
      const Codeword expected = SearchCodebookPlain(c.p.data(), c.E, searchSize);
      for (const InstructionSet set : LaneSets()) {
        ASSERT_EQ(SelectInstructionSet(set), set);
        ASSERT_EQ(SearchCodebook(c.p.data(), c.E, searchSize), expected)
            << InstructionSetName(set) << ", trial " << trial << ", " << searchSize << " shapes";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, SearchPathTest, testing::ValuesIn(kSearchFamilies),
                         [](const testing::TestParamInfo<SearchFamilyCase>& info) {
                           return info.param.name;
                         });

TEST_F(PathTest, EnergiesOfEverySetAreThePlainOnes) {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    ImpulseResponseSet h;
    for (float& v : h) v = std::pow(10.0f, 3.0f * unit(random)) * unit(random);
    if (trial % 7 == 0) h[1 + trial % 4] = trial % 2 == 0 ? 0.0f : -0.0f;
    // Every third response leads with 1, as the encoder's do: the lanes
    // then take the samples for the first products.
    if (trial % 3 == 0) h[0] = 1.0f;
    EnergyTable expected;
    ComputeCodevectorEnergiesPlain(h, expected);
    for (const InstructionSet set : LaneSets()) {
      ASSERT_EQ(SelectInstructionSet(set), set);
      EnergyTable E;
      ComputeCodevectorEnergies(h, E);
      for (int j = 0; j < kShapeCount; ++j) {
        ASSERT_EQ(Bits(E[j]), Bits(expected[j])) << InstructionSetName(set) << ", shape " << j;
      }
    }
  }
}

// The backward filter in lanes against the loop, with zeros of both signs
// in the impulse response and the target, where the products past the
// vector's end must leave the sums' signs alone.
TEST_F(PathTest, BackwardFilterOfEverySetIsThePlainOne) {
  std::mt19937 random(41);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 4000; ++trial) {
    ImpulseResponseSet h = {1.0f, 0, 0, 0, 0};
    float u[kVectorSize];
    for (int i = 1; i < kVectorSize; ++i)
      h[i] = std::pow(10.0f, 2.0f * unit(random)) * unit(random);
    for (float& v : u) v = 4000.0f * unit(random);
    if (trial % 3 == 0) h[1 + trial % 4] = trial % 2 == 0 ? 0.0f : -0.0f;
    if (trial % 5 == 0) u[trial % kVectorSize] = trial % 2 == 0 ? 0.0f : -0.0f;
    if (trial % 11 == 0) std::fill(u, u + kVectorSize, trial % 2 == 0 ? 0.0f : -0.0f);
    float expected[kVectorSize];
    BackwardFilterTargetPlain(h, u, expected);
    for (const InstructionSet set : LaneSets()) {
      ASSERT_EQ(SelectInstructionSet(set), set);
      float p[kVectorSize];
      BackwardFilterTarget(h, u, p);
      for (int i = 0; i < kVectorSize; ++i) {
        ASSERT_EQ(Bits(p[i]), Bits(expected[i])) << InstructionSetName(set) << ", sample " << i;
      }
    }
  }
}

struct ResamplerCase {
  const char* name;
  int32_t rate;
  std::vector<int16_t> (*signal)(int32_t rate, size_t count);
};

std::vector<int16_t> NoiseSignal(int32_t rate, size_t count) {
  return testing_support::Noise(count, static_cast<uint32_t>(rate));
}
std::vector<int16_t> SquareSignal(int32_t rate, size_t count) {
  return testing_support::Square(static_cast<uint32_t>(rate), count, 441.0);
}
std::vector<int16_t> ChirpSignal(int32_t rate, size_t count) {
  return testing_support::Chirp(static_cast<uint32_t>(rate), count);
}

// Noise in which every sample that can, within the 16-bit range, makes the
// pre-filter's sum at its own position cancel to less than half its newest
// tap: the partial sums are large and the result tiny, so a sum added in
// another order rounds to another float.
std::vector<int16_t> CancellingSignal(int32_t rate, size_t count) {
  const float* taps = rate == 11025   ? PrefilterTaps11025.data()
                      : rate == 22050 ? PrefilterTaps22050.data()
                                      : PrefilterTaps44100.data();
  const int L1 = rate == 11025 ? 26 : rate == 22050 ? 51 : 101;
  std::vector<int16_t> out = testing_support::Noise(count, static_cast<uint32_t>(rate) + 1);
  for (size_t n = L1; n < count; ++n) {
    double partial = 0.0;
    for (int k = 1; k < L1; ++k) partial += static_cast<double>(taps[k]) * out[n - k];
    const double v = std::nearbyint(-partial / taps[0]);
    if (std::fabs(v) <= 32767.0) out[n] = static_cast<int16_t>(v);
  }
  return out;
}

const ResamplerCase kResamplerCases[] = {
    {"noise_11025", 11025, NoiseSignal},           {"noise_22050", 22050, NoiseSignal},
    {"noise_44100", 44100, NoiseSignal},           {"square_44100", 44100, SquareSignal},
    {"chirp_11025", 11025, ChirpSignal},           {"cancelling_11025", 11025, CancellingSignal},
    {"cancelling_22050", 22050, CancellingSignal}, {"cancelling_44100", 44100, CancellingSignal},
};

void PrintTo(const ResamplerCase& c, std::ostream* out) { *out << c.name; }

class ResamplerPathTest : public PathTest, public testing::WithParamInterface<ResamplerCase> {};

// Working samples of `frames` frames of the case's signal on `set`.
std::vector<float> Resample(const ResamplerCase& c, InstructionSet set, int frames) {
  EXPECT_EQ(SelectInstructionSet(set), set);
  Resampler resampler;
  EXPECT_TRUE(PrepareResampler(resampler, c.rate, std::malloc));
  const size_t perFrame = static_cast<size_t>(resampler.inputSamplesPerFrame);
  const std::vector<int16_t> input = c.signal(c.rate, perFrame * frames);
  std::vector<float> out(static_cast<size_t>(kFrameSamples) * frames);
  for (int f = 0; f < frames; ++f) {
    ResampleInput(resampler, &input[perFrame * f], &out[static_cast<size_t>(kFrameSamples) * f]);
  }
  FreeResamplerBuffers(resampler);
  return out;
}

TEST_P(ResamplerPathTest, EverySetGivesTheSameWorkingSamples) {
  constexpr int kFrames = 500;  // ten seconds
  const std::vector<float> expected = Resample(GetParam(), InstructionSet::kScalar, kFrames);
  for (const InstructionSet set : LaneSets()) {
    const std::vector<float> out = Resample(GetParam(), set, kFrames);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(Bits(out[i]), Bits(expected[i])) << InstructionSetName(set) << ", sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, ResamplerPathTest, testing::ValuesIn(kResamplerCases),
                         [](const testing::TestParamInfo<ResamplerCase>& info) {
                           return info.param.name;
                         });

// The search targets of a group, its weighting runs side by side, against
// WeightInput, ZeroInputResponse and BackwardFilterTarget of each stream
// alone, over a long run of random memories, coefficients and impulse
// responses, each stream with its own, on each instruction set in turn;
// groups of 1, 2, 5 and 16 streams take whole quads of lanes, lanes left
// over after them and a lone stream.
TEST_F(PathTest, WeightingRunsOfAGroupMatchEachStreamAlone) {
  constexpr int kGroupSizes[] = {5, 16, 2, 1};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  static EncoderState states[kStreamsPerGroup];
  static EncoderState apart[kStreamsPerGroup];
  const int sets = static_cast<int>(SupportedInstructionSet()) + 1;
  for (int trial = 0; trial < 400; ++trial) {
    SelectInstructionSet(static_cast<InstructionSet>(trial % sets));
    const int count = kGroupSizes[trial / sets % 4];
    EncoderState* members[kStreamsPerGroup];
    int slot[kStreamsPerGroup];
    float sigma[kStreamsPerGroup];
    for (int s = 0; s < count; ++s) {
      members[s] = &states[s];
      EncoderState& state = states[s];
      state = EncoderState{};
      for (int i = 1; i <= kWeightingOrder; ++i) {
        state.WeightingNumerator[i] = 0.9f * unit(random);
        state.WeightingDenominator[i] = 0.6f * unit(random);
      }
      state.WeightingNumerator[0] = state.WeightingDenominator[0] = 1.0f;
      for (int i = 1; i <= kSynthesisOrder; ++i)
        state.adaptation.SynthesisCoefficients[i] = 0.1f * unit(random);
      state.ImpulseResponse[0] = 1.0f;
      for (int i = 1; i < kVectorSize; ++i) state.ImpulseResponse[i] = unit(random);
      for (float& v : state.SynthesisMemory) v = 4095.0f * unit(random);
      for (auto* memory : {&state.InputWeightingMemory, &state.ReconstructionWeightingMemory}) {
        for (float& v : memory->input) v = 4095.0f * unit(random);
        for (float& v : memory->output) v = 4095.0f * unit(random);
      }
      slot[s] = 5 * ((trial + s) % 12);
      for (int k = 0; k < kVectorSize; ++k) {
        state.frontEnd.InputHistory[slot[s] + k] =
            (trial + s) % 5 == 0 ? 0.0f : 4095.0f * unit(random);
      }
      sigma[s] = 1.0f + 999.0f * std::fabs(unit(random));
      apart[s] = state;
    }
    auto group = std::make_unique<EncoderGroup>(members, count);
    for (int s = 0; s < count; ++s) {
      group->input[s] = &states[s].frontEnd.InputHistory[slot[s]];
      group->slot[s] = slot[s];
      group->sigma[s] = sigma[s];
    }
    SearchTargets(*group);
    float zeroInput[kStreamsPerGroup][kVectorSize];
    float targets[kStreamsPerGroup][kVectorSize];
    std::memcpy(zeroInput, group->zeroInput, sizeof zeroInput);
    std::memcpy(targets, group->p, sizeof targets);
    group.reset();  // leaving the group writes the weighting memories back

    for (int s = 0; s < count; ++s) {
      float w[kVectorSize];
      ZeroInputParts parts;
      WeightInput(apart[s], &apart[s].frontEnd.InputHistory[slot[s]], w);
      ZeroInputResponse(apart[s], parts);
      const float reciprocal = 1.0f / sigma[s];
      float u[kVectorSize];
      for (int k = 0; k < kVectorSize; ++k) u[k] = reciprocal * (w[k] - parts.z[k]);
      float p[kVectorSize];
      BackwardFilterTarget(apart[s].ImpulseResponse, u, p);
      for (int k = 0; k < kVectorSize; ++k) {
        ASSERT_EQ(Bits(zeroInput[s][k]), Bits(parts.q[k])) << count << " " << s << " " << k;
        ASSERT_EQ(Bits(targets[s][k]), Bits(p[k])) << count << " " << s << " " << k;
      }
      for (int i = 0; i < kWeightingOrder; ++i) {
        ASSERT_EQ(Bits(states[s].InputWeightingMemory.input[i]),
                  Bits(apart[s].InputWeightingMemory.input[i]));
        ASSERT_EQ(Bits(states[s].InputWeightingMemory.output[i]),
                  Bits(apart[s].InputWeightingMemory.output[i]));
      }
    }
  }
}

// The impulse responses of a group's streams, their chains side by side,
// against each stream's synthesis and weighting zero-state responses
// alone, for every group size and on each instruction set: random filters,
// some of them with large coefficients, and a stream whose synthesis
// response is not finite.
TEST_F(PathTest, ImpulseResponsesOfAGroupMatchEachStreamAlone) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const int sets = static_cast<int>(SupportedInstructionSet()) + 1;
  for (int set = 0; set < sets; ++set) {
    SelectInstructionSet(static_cast<InstructionSet>(set));
    for (int count = 1; count <= kStreamsPerGroup; ++count) {
      SynthesisCoefficientSet a[kStreamsPerGroup] = {};
      WeightingCoefficientSet N[kStreamsPerGroup] = {};
      WeightingCoefficientSet D[kStreamsPerGroup] = {};
      ImpulseResponseSet h[kStreamsPerGroup];
      const SynthesisCoefficientSet* aOf[kStreamsPerGroup];
      const WeightingCoefficientSet* NOf[kStreamsPerGroup];
      const WeightingCoefficientSet* DOf[kStreamsPerGroup];
      ImpulseResponseSet* hOf[kStreamsPerGroup];
      for (int s = 0; s < count; ++s) {
        const float scale = s % 3 == 2 ? 40.0f : 1.0f;
        for (int i = 1; i <= kSynthesisOrder; ++i) a[s][i] = scale * unit(random);
        for (int i = 1; i <= kWeightingOrder; ++i) {
          N[s][i] = scale * unit(random);
          D[s][i] = unit(random);
        }
        if (s == 5) a[s][1] = std::numeric_limits<float>::infinity();
        a[s][0] = N[s][0] = D[s][0] = 1.0f;
        aOf[s] = &a[s];
        NOf[s] = &N[s];
        DOf[s] = &D[s];
        hOf[s] = &h[s];
      }
      ComputeImpulseResponses(aOf, NOf, DOf, hOf, count);
      for (int s = 0; s < count; ++s) {
        const float impulse[kVectorSize] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        float x[kVectorSize];
        float alone[kVectorSize];
        SynthesisZeroState(a[s], impulse, x);
        WeightingZeroState(N[s], D[s], x, alone);
        for (int k = 0; k < kVectorSize; ++k) {
          ASSERT_EQ(Bits(h[s][k]), Bits(alone[k]))
              << "set " << set << " count " << count << " stream " << s << " k " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
