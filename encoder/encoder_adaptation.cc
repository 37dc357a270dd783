#include "encoder/encoder_adaptation.h"

namespace quorvel {
namespace {

// Order-10 analysis of the 40 newest input samples into the staged
// weighting sets, which keep their values when the solve fails.
void RunWeightingAnalysis(EncoderState& state, const float* input) {
  std::array<float, kWeightingOrder + 1> R;
  HybridWindow(state.weightingWindow, input, kWeightingWindowDecay, WeightingWindow, R);
  WeightingCoefficientSet solved;
  if (LevinsonDurbinShort(R.data(), solved.data(), kWeightingOrder)) {
    BandwidthExpansionPair(solved.data(), state.stagedWeightingNumerator.values.data(),
                           state.stagedWeightingDenominator.values.data(), kWeightingOrder,
                           state.WeightingZeroFactors.data(), state.WeightingPoleFactors.data());
  }
  state.stagedWeightingNumerator.pending = 1;
  state.stagedWeightingDenominator.pending = 1;
}

void SetPassThrough(WeightingCoefficientSet& coefficients) {
  coefficients.fill(0.0f);
  coefficients[0] = 1.0f;
}

}  // namespace

void AdaptationCycle(EncoderState& state) {
  BackwardAdaptationState& adaptation = state.adaptation;
  if (!AdaptationDue(adaptation)) return;
  GatheredHistory gathered;
  GatherHistory(adaptation, gathered);
  float input[kAdaptationBlock];
  GatherSamples(state.shared.InputHistory, adaptation.historySlot, input);

  RunSynthesisAnalysis(adaptation, gathered);
  RunWeightingAnalysis(state, input);

  state.stagedImpulseResponse.values =
      ComputeImpulseResponse(adaptation.SynthesisCoefficients, state.stagedWeightingNumerator.values,
                             state.stagedWeightingDenominator.values);
  ComputeCodevectorEnergies(state.stagedImpulseResponse.values,
                            state.stagedCodevectorEnergies.values);
  state.stagedImpulseResponse.pending = 1;
  state.stagedCodevectorEnergies.pending = 1;

  RunGainAnalysis(adaptation, gathered, state.stagedGainPredictorCoefficients.values);
  state.stagedGainPredictorCoefficients.pending = 1;
}

void ResetWeightingAnalysis(EncoderState& state) {
  ComputeBandwidthFactors(kWeightingZeroFactor, state.WeightingZeroFactors);
  ComputeBandwidthFactors(kWeightingPoleFactor, state.WeightingPoleFactors);
  state.weightingWindow = WeightingWindowState{};
  SetPassThrough(state.WeightingNumerator);
  SetPassThrough(state.WeightingDenominator);
}

}  // namespace quorvel
