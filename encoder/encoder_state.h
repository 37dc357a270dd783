// Everything an encoder keeps between vectors and frames, all of it per
// instance (the input side included), so encoders on several threads at
// once each give exactly the output they give alone.
#ifndef QUORVEL_ENCODER_ENCODER_STATE_H
#define QUORVEL_ENCODER_ENCODER_STATE_H

#include <array>
#include <cstdint>

#include "adaptation/adaptation_cycle.h"
#include "encoder/codebook_search.h"
#include "encoder/resampler.h"
#include "encoder/weighting_filter.h"
#include "reconstruction/synthesis_filter.h"

namespace quorvel {

// A value set that the adaptation hands over to the vectors that follow:
// the adaptation writes `values` and raises `pending`; the next vector
// installs it before its first use.
template <typename Values>
struct StagedSet {
  Values values{};
  bool pending = false;

  // Returns whether the values were pending.
  bool Install(Values& live) {
    const bool installed = pending;
    if (pending) live = values;
    pending = false;
    return installed;
  }
};

using WeightingFactorTable = std::array<float, kWeightingOrder + 1>;

// The input side: the resampler and the working-rate input.
struct EncoderFrontEnd {
  // Working-rate input, slot-parallel to SampleHistory. A frame's vectors
  // read the working frame; the ring takes the frame's end when it is done.
  SampleRing InputHistory{};
  std::array<float, kFrameSamples> WorkingFrame{};
  Resampler resampler{};
};

struct EncoderState {
  WeightingFactorTable WeightingZeroFactors{};
  WeightingFactorTable WeightingPoleFactors{};
  WeightingWindowState weightingWindow{};

  // Synthesis and gain analyses, log-gains, SampleHistory, historySlot,
  // VectorPhase and AdaptationToggle, exactly as the decoder keeps them.
  BackwardAdaptationState adaptation{};

  PoleZeroMemory InputWeightingMemory{};
  SynthesisMemoryBuffer SynthesisMemory{};
  PoleZeroMemory ReconstructionWeightingMemory{};

  WeightingCoefficientSet WeightingNumerator{};
  WeightingCoefficientSet WeightingDenominator{};
  EnergyTable CodevectorEnergies{};
  ImpulseResponseSet ImpulseResponse{};

  StagedSet<GainCoefficientSet> stagedGainPredictorCoefficients;
  StagedSet<WeightingCoefficientSet> stagedWeightingNumerator;
  StagedSet<WeightingCoefficientSet> stagedWeightingDenominator;
  StagedSet<EnergyTable> stagedCodevectorEnergies;
  StagedSet<ImpulseResponseSet> stagedImpulseResponse;

  EncoderFrontEnd frontEnd{};
};

// Which of the sets that a group keeps widened an installation replaced.
struct InstalledSets {
  bool weighting;
  bool gain;
  bool impulseResponse;
};

// Installs every staged set that the last adaptation left pending; each
// serves from the vector that installs it on.
inline InstalledSets InstallStagedSets(EncoderState& state) {
  const bool numerator = state.stagedWeightingNumerator.Install(state.WeightingNumerator);
  const bool denominator = state.stagedWeightingDenominator.Install(state.WeightingDenominator);
  const bool gain =
      state.stagedGainPredictorCoefficients.Install(state.adaptation.GainPredictorCoefficients);
  const bool impulseResponse = state.stagedImpulseResponse.Install(state.ImpulseResponse);
  state.stagedCodevectorEnergies.Install(state.CodevectorEnergies);
  return {numerator || denominator, gain, impulseResponse};
}

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_ENCODER_STATE_H
