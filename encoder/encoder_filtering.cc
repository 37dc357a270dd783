#include "encoder/encoder_filtering.h"

namespace quorvel {

void WeightInput(EncoderState& state, const float* input, float* w) {
  WeightingFilterVector(state.WeightingNumerator, state.WeightingDenominator,
                        state.InputWeightingMemory, input, w);
  AdvanceMemory(state.InputWeightingMemory, input, w);
}

void ZeroInputResponse(const EncoderState& state, ZeroInputParts& parts) {
  SynthesisZeroInput(state.adaptation.SynthesisCoefficients, state.SynthesisMemory, parts.q);
  WeightingFilterVector(state.WeightingNumerator, state.WeightingDenominator,
                        state.ReconstructionWeightingMemory, parts.q, parts.z);
}

void WeightInputAndZeroInput(EncoderState& state, const float* input, float* w,
                             ZeroInputParts& parts) {
  SynthesisZeroInput(state.adaptation.SynthesisCoefficients, state.SynthesisMemory, parts.q);
  WeightingFilterPair(state.WeightingNumerator, state.WeightingDenominator,
                      state.InputWeightingMemory, input, w, state.ReconstructionWeightingMemory,
                      parts.q, parts.z);
  AdvanceMemory(state.InputWeightingMemory, input, w);
}

void SearchTarget(EncoderState& state, const float* input, float sigma, ZeroInputParts& parts,
                  float* u) {
  float w[kVectorSize];
  WeightInputAndZeroInput(state, input, w, parts);
  float t[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) t[k] = w[k] - parts.z[k];
  const float reciprocal = 1.0f / sigma;
  for (int k = 0; k < kVectorSize; ++k) u[k] = reciprocal * t[k];
}

ImpulseResponseSet ComputeImpulseResponse(const SynthesisCoefficientSet& a,
                                          const WeightingCoefficientSet& N,
                                          const WeightingCoefficientSet& D) {
  const float impulse[kVectorSize] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float x[kVectorSize];
  SynthesisZeroState(a, impulse, x);
  ImpulseResponseSet h;
  WeightingZeroState(N, D, x, h.data());
  return h;
}

void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p) {
  for (int i = 0; i < kVectorSize; ++i) {
    double sum = 0.0;
    for (int j = i; j < kVectorSize; ++j) sum += static_cast<double>(h[j - i]) * u[j];
    p[i] = static_cast<float>(sum);
  }
}

void UpdateFilterState(EncoderState& state, const float* e, int slot, const ZeroInputParts& parts,
                       float* reconstructed) {
  float x[kVectorSize];
  SynthesisZeroState(state.adaptation.SynthesisCoefficients, e, x);
  float y[kVectorSize];
  WeightingZeroState(state.WeightingNumerator, state.WeightingDenominator, x, y);

  float s[kVectorSize];
  StoreReconstruction(parts.q, x, state.SynthesisMemory, state.adaptation.SampleHistory, slot, s);
  if (reconstructed != nullptr) {
    for (int k = 0; k < kVectorSize; ++k) reconstructed[k] = s[k];
  }

  // The weighting path's input half takes the limited samples; its output
  // half is formed from the unlimited sum, so after a limited sample it is
  // not the weighting of the limited samples.
  float v[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) v[k] = parts.z[k] + y[k];
  AdvanceMemory(state.ReconstructionWeightingMemory, s, v);
}

}  // namespace quorvel
