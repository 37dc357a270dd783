#include "encoder/encoder_adaptation.h"

namespace quorvel {
namespace {

// The synthesis analysis of the 40 newest reconstructed samples with the
// order-10 weighting analysis of the 40 newest input samples solved in its
// shadow. A failed weighting solve leaves the staged weighting sets as they
// were; both are pending in either case.
static_assert(kWeightingOrder == kGainPredictorOrder,
              "the weighting analysis rides as an order-10 companion");

void RunSynthesisAndWeightingAnalyses(EncoderState& state, const GatheredHistory& gathered,
                                      const float* input) {
  CompanionAnalysis weighting;
  HybridWindow(state.weightingWindow, input, kWeightingWindowDecay, WeightingWindow, weighting.R);
  RunSynthesisAnalysis(state.adaptation, gathered, &weighting);
  if (weighting.solved) {
    BandwidthExpansionPair(weighting.coefficients.data(),
                           state.stagedWeightingNumerator.values.data(),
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

  RunSynthesisAndWeightingAnalyses(state, gathered, input);

  state.stagedImpulseResponse.values = ComputeImpulseResponse(
      adaptation.SynthesisCoefficients, state.stagedWeightingNumerator.values,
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
