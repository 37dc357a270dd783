// The encoder's filtering and search around the codebook against their
// plain forms, bit for bit: the weighting filter's zero-state responses
// and the impulse responses of a group, the backward filter, the energy
// table and the search of each stream on every instruction set.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/codebook_search.h"
#include "encoder/encoder_filtering.h"
#include "encoder/impulse_response.h"
#include "encoder/weighting_filter.h"
#include "encoder/weighting_filter_fast.h"
#include "encoder/weighting_filter_lanes.h"
#include "tests/support/kernel_inputs.h"

namespace quorvel {
namespace {

using testing_support::FillValues;
using testing_support::SameValue;
using testing_support::ValueKind;

// Draws random encoder streams of each value kind and checks the fast filtering and search steps
// against their plain forms. A stream bundles independent inputs for the separate tests: the
// coefficients and samples go to the weighting filter and impulse responses, while the target and
// the ready-made response go to the backward filter and energy table. The search test then passes
// the fast energies and filtered targets on to the searches, having first compared them with the
// plain ones.
struct Stream {
  SynthesisCoefficientSet a;
  WeightingCoefficientSet N, D;
  float x[kVectorSize];
  // Input of the backward filter, used in the search test alone.
  float u[kVectorSize];
  // Drawn directly, not computed from the coefficients above; the test of group responses computes
  // its own.
  ImpulseResponseSet h;
};

Stream MakeStream(ValueKind kind, std::mt19937& random) {
  Stream s;
  s.a = testing_support::MakeCoefficients<kSynthesisOrder>(kind, random);
  s.N = testing_support::MakeCoefficients<kWeightingOrder>(kind, random);
  s.D = testing_support::MakeCoefficients<kWeightingOrder>(kind, random);
  FillValues(kind, random, 4095.0f, s.x, kVectorSize);
  FillValues(kind, random, 100.0f, s.u, kVectorSize);
  FillValues(kind, random, 2.0f, s.h.data(), kVectorSize);
  // Most of the encoder's responses lead with 1; the lanes take a leading
  // 1 by the samples themselves.
  if (random() % 2 == 0) s.h[0] = 1.0f;
  return s;
}

// The caller must supply at least n entries on both sides. A mismatch leaves this helper only, so
// the caller goes on to its next comparison.
void ExpectSame(const float* actual, const float* expected, int n, const std::string& what) {
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(SameValue(actual[i], expected[i]))
        << what << " entry " << i << ": " << actual[i] << " for " << expected[i];
  }
}

using EncoderFilterKernels = testing_support::KernelCaseTest;

TEST_P(EncoderFilterKernels, GroupResponsesGiveEachStreamsPlainOnes) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<Stream> streams;
    for (int s = 0; s < count(); ++s) streams.push_back(MakeStream(kind(), random));
    for (int first = 0; first < count(); first += kStreamsPerGroup) {
      // The last group takes what is left: with one stream more than kStreamsPerGroup, the second
      // pass has size 1.
      const int size = std::min(count() - first, kStreamsPerGroup);
      // Only the first size entries of these arrays are filled, so the group calls must not read
      // pointers beyond them.
      const SynthesisCoefficientSet* a[kStreamsPerGroup];
      const WeightingCoefficientSet *N[kStreamsPerGroup], *D[kStreamsPerGroup];
      const float* x[kStreamsPerGroup];
      ImpulseResponseSet h[kStreamsPerGroup];
      ImpulseResponseSet* hOf[kStreamsPerGroup];
      float y[kStreamsPerGroup][kVectorSize];
      for (int s = 0; s < size; ++s) {
        const Stream& stream = streams[first + s];
        a[s] = &stream.a;
        N[s] = &stream.N;
        D[s] = &stream.D;
        x[s] = stream.x;
        hOf[s] = &h[s];
      }
      WeightingZeroStates(N, D, x, y, size);
      ComputeImpulseResponses(a, N, D, hOf, size);
      for (int s = 0; s < size; ++s) {
        const Stream& stream = streams[first + s];
        const std::string where =
            "trial " + std::to_string(trial) + " stream " + std::to_string(first + s);
        float yPlain[kVectorSize];
        // The plain form takes one stream at a time, from the same coefficients and samples that
        // the group call reached through pointers.
        WeightingZeroState(stream.N, stream.D, stream.x, yPlain);
        ExpectSame(y[s], yPlain, kVectorSize, where + " weighting zero state");
        const ImpulseResponseSet hPlain = ComputeImpulseResponse(stream.a, stream.N, stream.D);
        ExpectSame(h[s].data(), hPlain.data(), kVectorSize, where + " impulse response");
      }
    }
  }
}

TEST_P(EncoderFilterKernels, WideWeightingGivesThePlainRuns) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 200; ++trial) {
    const Stream stream = MakeStream(kind(), random);
    // Two paths share one set of coefficients but have their own filter memory and input, so
    // mixing up the paths would show in the outputs.
    PoleZeroMemory memory[2];
    float x[2][kVectorSize];
    for (int path = 0; path < 2; ++path) {
      FillValues(kind(), random, 4095.0f, memory[path].input.data(), kWeightingOrder);
      FillValues(kind(), random, 4095.0f, memory[path].output.data(), kWeightingOrder);
      FillValues(kind(), random, 4095.0f, x[path], kVectorSize);
    }
    WideWeightingCoefficients wide;
    // Widened once and then used for both the pair filter and the zero-state responses, which must
    // therefore leave the widened set fit for reuse.
    WidenWeightingCoefficients(stream.N, stream.D, wide);
    float y[2][kVectorSize], yPlain[2][kVectorSize];
    // The plain runs below start from the same memory objects, so the comparison relies on this
    // call leaving them unchanged.
    WeightingFilterPair(wide, memory[0], x[0], y[0], memory[1], x[1], y[1]);
    const std::string where = "trial " + std::to_string(trial);
    for (int path = 0; path < 2; ++path) {
      WeightingFilterVector(stream.N, stream.D, memory[path], x[path], yPlain[path]);
      ExpectSame(y[path], yPlain[path], kVectorSize, where + " path " + std::to_string(path));
    }
    // The zero-state response from the same widened coefficients, on both
    // paths' inputs and on the reconstruction-like samples of the stream.
    const float* const inputs[] = {x[0], x[1], stream.x};
    for (const float* input : inputs) {
      float zeroState[kVectorSize], zeroStatePlain[kVectorSize];
      // The type of the first argument picks the overload: this call takes the widened
      // coefficients, the next one the plain N and D.
      WeightingZeroState(wide, input, zeroState);
      WeightingZeroState(stream.N, stream.D, input, zeroStatePlain);
      ExpectSame(zeroState, zeroStatePlain, kVectorSize, where + " zero state");
    }
  }
}

TEST_P(EncoderFilterKernels, SearchStepsGiveThePlainResults) {
  std::mt19937 random = Random();
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Stream> streams;
    for (int s = 0; s < count(); ++s) streams.push_back(MakeStream(kind(), random));
    // Sized up front, because the searches below receive addresses of these entries.
    std::vector<EnergyTable> E(count());
    std::vector<std::array<float, kVectorSize>> p(count());
    std::vector<const float*> targets;
    std::vector<const EnergyTable*> energies;
    for (int s = 0; s < count(); ++s) {
      const std::string where = "trial " + std::to_string(trial) + " stream " + std::to_string(s);
      EnergyTable EPlain;
      ComputeCodevectorEnergies(streams[s].h, E[s]);
      ComputeCodevectorEnergiesPlain(streams[s].h, EPlain);
      ExpectSame(E[s].data(), EPlain.data(), kShapeCount, where + " energies");
      float pPlain[kVectorSize];
      BackwardFilterTarget(streams[s].h, streams[s].u, p[s].data());
      BackwardFilterTargetPlain(streams[s].h, streams[s].u, pPlain);
      ExpectSame(p[s].data(), pPlain, kVectorSize, where + " backward filter");
      // The fast results go on to every search, the plain one included, so a difference between
      // codewords comes from the search itself and not from its inputs.
      targets.push_back(p[s].data());
      energies.push_back(&E[s]);
    }
    // The 37 is no multiple of a vector width: it leaves one shape over after fours and five after
    // eights or sixteens, so the tail of the search is exercised too.
    for (const int shapes : {kShapeCount / 2, kShapeCount, 37}) {
      std::vector<Codeword> codewords(count());
      // All streams go in one call here, whereas the response test cuts them into groups itself.
      SearchCodebooks(targets.data(), energies.data(), shapes, codewords.data(), count());
      for (int s = 0; s < count(); ++s) {
        // The codewords must be equal, not merely as good: where several candidates tie, as zero
        // inputs can make them, the fast searches must settle on the one that the plain search
        // keeps.
        const Codeword plain = SearchCodebookPlain(targets[s], E[s], shapes);
        ASSERT_EQ(SearchCodebook(targets[s], E[s], shapes), plain) << "stream " << s;
        ASSERT_EQ(codewords[s], plain) << "stream " << s << ", " << shapes << " shapes";
      }
    }
  }
}

QUORVEL_KERNEL_CASES(EncoderFilterKernels);

}  // namespace
}  // namespace quorvel
