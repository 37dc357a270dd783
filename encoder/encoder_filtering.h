// The filtering around the codebook search of each vector: the weighted
// input, the zero-input response of synthesis filter and weighting filter
// in cascade (the search target is their difference), and, once the
// excitation is chosen, the reconstruction that the decoder will also
// produce and the new state of every filter memory.
#ifndef QUORVEL_ENCODER_ENCODER_FILTERING_H
#define QUORVEL_ENCODER_ENCODER_FILTERING_H

#include "encoder/encoder_state.h"

namespace quorvel {

// The zero-input response of one vector, kept for the state update: q is
// the synthesis filter's part, z the cascade's.
struct ZeroInputParts {
  float q[kVectorSize];
  float z[kVectorSize];
};

// The input vector through the weighting filter; moves its memory on.
void WeightInput(EncoderState& state, const float* input, float* w);

// What the cascade outputs over this vector with no excitation. Changes no
// memory, so calling it twice gives the same values.
void ZeroInputResponse(const EncoderState& state, ZeroInputParts& parts);

// WeightInput followed by ZeroInputResponse, with their two runs of the
// weighting filter side by side.
void WeightInputAndZeroInput(EncoderState& state, const float* input, float* w,
                             ZeroInputParts& parts);

// Reconstructs the vector from its excitation through the decoder's code,
// stores it in SampleHistory at the slot and moves every filter memory on.
// `reconstructed`, when not null, receives the 5 samples.
void UpdateFilterState(EncoderState& state, const float* e, int slot, const ZeroInputParts& parts,
                       float* reconstructed);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_ENCODER_FILTERING_H
