// One stream's encoder steps written out from the plain filter forms, the
// reference that the encoder's fused and group forms are tested against.
#ifndef QUORVEL_TESTS_SUPPORT_ENCODER_STEPS_H
#define QUORVEL_TESTS_SUPPORT_ENCODER_STEPS_H

#include "encoder/encoder_filtering.h"
#include "encoder/encoder_state.h"
#include "encoder/weighting_filter.h"
#include "reconstruction/synthesis_filter.h"

namespace quorvel::testing_support {

// The input vector through the weighting filter; moves its memory on.
inline void WeightInput(EncoderState& state, const float* input, float* w) {
  WeightingFilterVector(state.WeightingNumerator, state.WeightingDenominator,
                        state.InputWeightingMemory, input, w);
  AdvanceMemory(state.InputWeightingMemory, input, w);
}

// What the cascade of synthesis and weighting filter outputs over this
// vector with no excitation. Changes no memory.
inline void ZeroInputResponse(const EncoderState& state, ZeroInputParts& parts) {
  SynthesisZeroInputPlain(state.adaptation.SynthesisCoefficients, state.SynthesisMemory, parts.q);
  WeightingFilterVector(state.WeightingNumerator, state.WeightingDenominator,
                        state.ReconstructionWeightingMemory, parts.q, parts.z);
}

}  // namespace quorvel::testing_support

#endif  // QUORVEL_TESTS_SUPPORT_ENCODER_STEPS_H
