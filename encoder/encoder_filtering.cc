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

EncoderGroup::EncoderGroup(EncoderState* const* members, int size)
    : ReconstructionGroup(size), states(members) {
  ClearWeightingLanes(weighting, count);
  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    Bind(s, state.adaptation, state.SynthesisMemory);
    reconstructed[s] = nullptr;
    q[s] = zeroInput[s].q;
    e[s] = excitation[s];
    RewidenWeighting(s);
    SetLaneMemory(weighting, s, kInputPath, state.InputWeightingMemory);
    SetLaneMemory(weighting, s, kReconstructionPath, state.ReconstructionWeightingMemory);
  }
}

void EncoderGroup::RewidenWeighting(int s) {
  SetLaneFilter(weighting, s, states[s]->WeightingNumerator, states[s]->WeightingDenominator);
}

void EncoderGroup::StoreWeightingMemories() const {
  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    GetLaneMemory(weighting, s, kInputPath, state.InputWeightingMemory);
    GetLaneMemory(weighting, s, kReconstructionPath, state.ReconstructionWeightingMemory);
  }
}

void SearchTargets(EncoderGroup& group) {
  const int count = group.count;
  SynthesisZeroInput(group.wide, group.synthesisMemory, group.q, count);
  // Each stream's weighted input and zero-input response side by side.
  float w[kStreamGroup][kVectorSize];
  const float* x[kWeightingPaths][kStreamGroup];
  float* y[kWeightingPaths][kStreamGroup];
  for (int s = 0; s < count; ++s) {
    x[kInputPath][s] = &group.states[s]->frontEnd.InputHistory[group.slot[s]];
    y[kInputPath][s] = w[s];
    x[kReconstructionPath][s] = group.zeroInput[s].q;
    y[kReconstructionPath][s] = group.zeroInput[s].z;
  }
  WeightingFilterLanes(group.weighting, x, y);
  for (int s = 0; s < count; ++s) {
    float t[kVectorSize];
    for (int k = 0; k < kVectorSize; ++k) t[k] = w[s][k] - group.zeroInput[s].z[k];
    const float reciprocal = 1.0f / group.sigma[s];
    for (int k = 0; k < kVectorSize; ++k) group.u[s][k] = reciprocal * t[k];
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

void UpdateFilterStates(EncoderGroup& group) {
  const int count = group.count;
  // The excitation through the synthesis filter from zero memory, x, added
  // to the zero-input response q gives the reconstruction; the weighting
  // filter's zero-state response to x, added to z, the weighting path's new
  // outputs.
  float x[kStreamGroup][kVectorSize];
  float r[kStreamGroup][kVectorSize];
  float* xOf[kStreamGroup];
  float* rOf[kStreamGroup];
  const float* zOf[kStreamGroup];
  for (int s = 0; s < count; ++s) {
    xOf[s] = x[s];
    rOf[s] = group.reconstructed[s] != nullptr ? group.reconstructed[s] : r[s];
    zOf[s] = group.zeroInput[s].z;
  }
  SynthesisZeroState(group.synthesisCoefficients, group.e, xOf, count);
  StoreReconstruction(group.q, xOf, group.synthesisMemory, group.sampleHistory, group.slot, rOf,
                      count);
  // The weighting path's input half takes the limited samples; its output
  // half is formed from the unlimited sum, so after a limited sample it is
  // not the weighting of the limited samples.
  AdvanceReconstructionLanes(group.weighting, xOf, zOf, rOf);
}

void UpdateFilterState(EncoderState& state, const float* e, int slot, const ZeroInputParts& parts,
                       float* reconstructed) {
  EncoderState* const states[] = {&state};
  EncoderGroup group(states, 1);
  group.slot[0] = slot;
  group.zeroInput[0] = parts;
  for (int k = 0; k < kVectorSize; ++k) group.excitation[0][k] = e[k];
  group.reconstructed[0] = reconstructed;
  UpdateFilterStates(group);
  group.StoreWeightingMemories();
}

}  // namespace quorvel
