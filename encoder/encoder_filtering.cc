#include "encoder/encoder_filtering.h"

// The run tables below are filled up to the group's count, all that the
// weighting kernels read; GCC cannot see that through the pointer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

void SearchTargets(EncoderState* const* states, VectorWork* work, int count) {
  for (int s = 0; s < count; ++s) {
    const EncoderState& state = *states[s];
    SynthesisZeroInput(state.adaptation.SynthesisCoefficients, state.SynthesisMemory,
                       work[s].zeroInput.q);
  }
  // Each stream's weighted input and zero-input response side by side.
  float w[kStreamGroup][kVectorSize];
  WeightingPair pairs[kStreamGroup];
  for (int s = 0; s < count; ++s) {
    const EncoderState& state = *states[s];
    pairs[s] = {&state.WeightingNumerator,
                &state.WeightingDenominator,
                {&state.InputWeightingMemory, &state.ReconstructionWeightingMemory},
                {&state.frontEnd.InputHistory[work[s].slot], work[s].zeroInput.q},
                {w[s], work[s].zeroInput.z}};
  }
  WeightingFilterPairs(pairs, count);
  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    AdvanceMemory(state.InputWeightingMemory, &state.frontEnd.InputHistory[work[s].slot], w[s]);
    float t[kVectorSize];
    for (int k = 0; k < kVectorSize; ++k) t[k] = w[s][k] - work[s].zeroInput.z[k];
    const float reciprocal = 1.0f / work[s].sigma;
    for (int k = 0; k < kVectorSize; ++k) work[s].u[k] = reciprocal * t[k];
  }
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

void UpdateFilterStates(EncoderState* const* states, const VectorWork* work, int count) {
  // The excitation through both filters from zero memory: the synthesis
  // filter's zero-state response x, then the weighting filter's y, all
  // streams' runs side by side.
  float x[kStreamGroup][kVectorSize];
  float y[kStreamGroup][kVectorSize];
  WeightingRun runs[kStreamGroup];
  for (int s = 0; s < count; ++s) {
    const EncoderState& state = *states[s];
    SynthesisZeroState(state.adaptation.SynthesisCoefficients, work[s].e, x[s]);
    runs[s] = {&state.WeightingNumerator, &state.WeightingDenominator, x[s], y[s]};
  }
  WeightingZeroStates(runs, count);

  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    const ZeroInputParts& parts = work[s].zeroInput;
    float r[kVectorSize];
    StoreReconstruction(parts.q, x[s], state.SynthesisMemory, state.adaptation.SampleHistory,
                        work[s].slot, r);
    if (work[s].reconstructed != nullptr) {
      for (int k = 0; k < kVectorSize; ++k) work[s].reconstructed[k] = r[k];
    }
    // The weighting path's input half takes the limited samples; its output
    // half is formed from the unlimited sum, so after a limited sample it is
    // not the weighting of the limited samples.
    float v[kVectorSize];
    for (int k = 0; k < kVectorSize; ++k) v[k] = parts.z[k] + y[s][k];
    AdvanceMemory(state.ReconstructionWeightingMemory, r, v);
  }
}

void UpdateFilterState(EncoderState& state, const float* e, int slot, const ZeroInputParts& parts,
                       float* reconstructed) {
  EncoderState* const states[] = {&state};
  VectorWork work{};
  work.slot = slot;
  work.zeroInput = parts;
  for (int k = 0; k < kVectorSize; ++k) work.e[k] = e[k];
  work.reconstructed = reconstructed;
  UpdateFilterStates(states, &work, 1);
}

}  // namespace quorvel
