#include "encoder/encoder_adaptation.h"

#include "adaptation/hybrid_window_fast.h"
#include "adaptation/levinson_durbin_lanes.h"
#include "encoder/encoder_filtering.h"

namespace quorvel {
namespace {

// The weighting windows of `count` encoders side by side, over the input
// samples gathered for each.
void WeightingAutocorrelations(EncoderState* const* states, const float* const* input,
                               WeightingAnalysis* weighting, int count) {
  WeightingWindowState* windows[kStreamsPerGroup];
  std::array<float, kWeightingOrder + 1>* R[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    windows[s] = &states[s]->weightingWindow;
    R[s] = &weighting[s].R;
  }
  HybridWindows(windows, input, count, kWeightingWindowDecay, WeightingWindow, R);
}

// The gain solution into the staged gain set, which is pending either way.
void StageGainCoefficients(EncoderState& state, const GainAnalysis& gain) {
  ExpandGainCoefficients(gain, state.stagedGainPredictorCoefficients.values);
  state.stagedGainPredictorCoefficients.pending = true;
}

// The weighting solution, expanded once for the zeros and once for the
// poles, into the staged weighting sets; a failed solve leaves them as they
// were. Both are pending either way.
void StageWeightingCoefficients(EncoderState& state, const WeightingAnalysis& weighting) {
  if (weighting.solved) {
    BandwidthExpansionPair(weighting.a.data(), state.stagedWeightingNumerator.values.data(),
                           state.stagedWeightingDenominator.values.data(), kWeightingOrder,
                           state.WeightingZeroFactors.data(), state.WeightingPoleFactors.data());
  }
  state.stagedWeightingNumerator.pending = true;
  state.stagedWeightingDenominator.pending = true;
}

// The impulse responses of the streams' new synthesis filters and staged
// weighting filters in cascade into their staged sets, all the streams'
// chains side by side.
void StageImpulseResponses(EncoderState* const* states, int count) {
  const SynthesisCoefficientSet* a[kStreamsPerGroup];
  const WeightingCoefficientSet* N[kStreamsPerGroup];
  const WeightingCoefficientSet* D[kStreamsPerGroup];
  ImpulseResponseSet* h[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    a[s] = &state.adaptation.SynthesisCoefficients;
    N[s] = &state.stagedWeightingNumerator.values;
    D[s] = &state.stagedWeightingDenominator.values;
    h[s] = &state.stagedImpulseResponse.values;
  }
  ComputeImpulseResponses(a, N, D, h, count);
}

// The codevector energies through the staged impulse response.
void StageSearchTables(EncoderState& state) {
  ComputeCodevectorEnergies(state.stagedImpulseResponse.values,
                            state.stagedCodevectorEnergies.values);
  state.stagedImpulseResponse.pending = true;
  state.stagedCodevectorEnergies.pending = true;
}

void SetPassThrough(WeightingCoefficientSet& coefficients) {
  coefficients.fill(0.0f);
  coefficients[0] = 1.0f;
}

}  // namespace

void AdaptationCycle(EncoderState& state) {
  if (!AdaptationDue(state.adaptation)) return;
  float gathered[kAdaptationBlock];
  GatherSamples(state.frontEnd.InputHistory, state.adaptation.historySlot, gathered);
  AdaptStream(state, gathered);
}

void AdaptStream(EncoderState& state, const float* input) {
  BackwardAdaptationState& adaptation = state.adaptation;
  GatheredHistory gathered;
  GatherHistory(adaptation, gathered);
  SynthesisAnalysis synthesis;
  GainAnalysis gain;
  WeightingAnalysis weighting;
  SynthesisAutocorrelation(adaptation, gathered, synthesis);
  GainAutocorrelation(adaptation, gathered, gain);
  HybridWindow(state.weightingWindow, input, kWeightingWindowDecay, WeightingWindow, weighting.R);
  SolvePredictors(synthesis, gain, weighting);
  ExpandSynthesisCoefficients(synthesis, adaptation);
  StageGainCoefficients(state, gain);
  StageWeightingCoefficients(state, weighting);
  state.stagedImpulseResponse.values = ComputeImpulseResponse(
      adaptation.SynthesisCoefficients, state.stagedWeightingNumerator.values,
      state.stagedWeightingDenominator.values);
  StageSearchTables(state);
}

void AdaptStreams(EncoderState* const* states, uint32_t adapted, const float* const* input,
                  EncoderAdaptationSpace& space) {
  EncoderState* due[kStreamsPerGroup];
  const float* dueInput[kStreamsPerGroup];
  int dueCount = 0;
  for (uint32_t left = adapted; left != 0; left &= left - 1) {
    const int s = __builtin_ctz(left);
    due[dueCount] = states[s];
    dueInput[dueCount++] = input[s];
  }
  if (dueCount == 0) return;
  // A stream due alone has no other to solve beside: its one-stream
  // adaptation is the fastest form.
  if (dueCount == 1) return AdaptStream(*due[0], dueInput[0]);
  SynthesisAnalysis* const synthesis = space.synthesis;
  GainAnalysis* const gain = space.gain;
  WeightingAnalysis* const weighting = space.weighting;
  GatheredHistory* const gathered = space.gathered;
  SynthesisAnalysis* synthesisOf[kStreamsPerGroup];
  GainAnalysis* gainOf[kStreamsPerGroup];
  WeightingAnalysis* weightingOf[kStreamsPerGroup];
  BackwardAdaptationState* adaptations[kStreamsPerGroup];
  for (int d = 0; d < dueCount; ++d) {
    EncoderState& state = *due[d];
    adaptations[d] = &state.adaptation;
    GatherHistory(state.adaptation, gathered[d]);
    synthesisOf[d] = &synthesis[d];
    gainOf[d] = &gain[d];
    weightingOf[d] = &weighting[d];
  }
  SynthesisAutocorrelations(adaptations, gathered, synthesisOf, dueCount);
  GainAutocorrelations(adaptations, gathered, gainOf, dueCount);
  WeightingAutocorrelations(due, dueInput, weighting, dueCount);
  SolvePredictors(synthesisOf, gainOf, weightingOf, dueCount, space.solver);
  for (int d = 0; d < dueCount; ++d) {
    EncoderState& state = *due[d];
    ExpandSynthesisCoefficients(synthesis[d], state.adaptation);
    StageGainCoefficients(state, gain[d]);
    StageWeightingCoefficients(state, weighting[d]);
  }
  StageImpulseResponses(due, dueCount);
  for (int d = 0; d < dueCount; ++d) StageSearchTables(*due[d]);
}

void ResetWeightingAnalysis(EncoderState& state) {
  ComputeBandwidthFactors(kWeightingZeroFactor, state.WeightingZeroFactors);
  ComputeBandwidthFactors(kWeightingPoleFactor, state.WeightingPoleFactors);
  state.weightingWindow = WeightingWindowState{};
  SetPassThrough(state.WeightingNumerator);
  SetPassThrough(state.WeightingDenominator);
}

}  // namespace quorvel
