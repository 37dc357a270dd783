// One vector of the encoder: install what the last adaptation staged,
// form the search target, search, and reconstruct as the decoder will.
#include "encoder/encoder.h"
#include "encoder/encoder_filtering.h"

namespace quorvel {

Codeword EncodeVector(EncoderState& state, int slot, int searchSize, float* reconstructed) {
  BackwardAdaptationState& adaptation = state.adaptation;

  state.stagedWeightingNumerator.Install(state.WeightingNumerator);
  state.stagedWeightingDenominator.Install(state.WeightingDenominator);
  float w[kVectorSize];
  ZeroInputParts zeroInput;
  WeightInputAndZeroInput(state, &state.shared.InputHistory[slot], w, zeroInput);
  float t[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) t[k] = w[k] - zeroInput.z[k];

  state.stagedGainPredictorCoefficients.Install(adaptation.GainPredictorCoefficients);
  const float sigma = PredictGain(adaptation.logGains, adaptation.GainPredictorCoefficients);

  // The search works with unit-gain codevectors: scale the target by 1/sigma.
  const float reciprocal = 1.0f / sigma;
  float u[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) u[k] = reciprocal * t[k];

  state.stagedImpulseResponse.Install(state.ImpulseResponse);
  float p[kVectorSize];
  BackwardFilterTarget(state.ImpulseResponse, u, p);
  state.stagedCodevectorEnergies.Install(state.CodevectorEnergies);
  const Codeword codeword = SearchCodebook(p, state.CodevectorEnergies, searchSize);

  const ShapeVector codevector = MakeCodevector(codeword);
  float e[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) e[k] = sigma * codevector[k];
  UpdateLogGains(adaptation.logGains, e, slot / kVectorSize);
  UpdateFilterState(state, e, slot, zeroInput, reconstructed);

  adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
  return codeword;
}

}  // namespace quorvel
