#include "encoder/encoder_adaptation.h"

namespace quorvel {
namespace {

// The synthesis analysis of the 40 newest reconstructed samples and the
// order-10 weighting analysis of the 40 newest input samples, with their
// two recursions solved side by side: the analyses share nothing, and each
// recursion is a serial chain that leaves the processor mostly idle, so the
// order-10 one runs in the order-36 one's shadow. Every value is the one
// that the two analyses give in turn. A failed solve leaves the live
// synthesis coefficients, or the staged weighting sets, as they were.
void RunSynthesisAndWeightingAnalyses(EncoderState& state, const GatheredHistory& gathered,
                                      const float* input) {
  BackwardAdaptationState& adaptation = state.adaptation;
  std::array<float, kSynthesisOrder + 1> synthesisR;
  HybridWindow(adaptation.synthesisWindow, gathered.samples.data(), kSynthesisWindowDecay,
               SynthesisWindow, synthesisR);
  std::array<float, kWeightingOrder + 1> weightingR;
  HybridWindow(state.weightingWindow, input, kWeightingWindowDecay, WeightingWindow, weightingR);
  SynthesisCoefficientSet synthesis;
  WeightingCoefficientSet weighting;
  const SolvedPair solved =
      LevinsonDurbinLongAndShort(synthesisR.data(), synthesis.data(), kSynthesisOrder,
                                 weightingR.data(), weighting.data(), kWeightingOrder);
  if (solved.longSolved) {
    BandwidthExpansion(synthesis.data(), adaptation.SynthesisCoefficients.data(), kSynthesisOrder,
                       adaptation.SynthesisBandwidthFactors.data());
  }
  if (solved.shortSolved) {
    BandwidthExpansionPair(weighting.data(), state.stagedWeightingNumerator.values.data(),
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
