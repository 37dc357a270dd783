// The filtering around the codebook search of each vector: the weighted
// input, the zero-input response of synthesis filter and weighting filter
// in cascade (the search target is their difference), the cascade's impulse
// response through which the search sees the target, and, once the
// excitation is chosen, the reconstruction that the decoder will also
// produce and the new state of every filter memory. The phases of a vector
// run over all streams of a group at once, each phase before the next, so
// that the streams' serial sums overlap.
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

// One stream's vector as it passes from phase to phase.
struct VectorWork {
  int slot;     // the vector's history slot
  float sigma;  // predicted gain
  ZeroInputParts zeroInput;
  float u[kVectorSize];  // search target at unit gain
  float p[kVectorSize];  // u filtered backwards
  Codeword codeword;
  float e[kVectorSize];  // gain-scaled excitation
  float* reconstructed;  // receives the 5 reconstructed samples when not null
};

// The input vector through the weighting filter; moves its memory on.
void WeightInput(EncoderState& state, const float* input, float* w);

// What the cascade outputs over this vector with no excitation. Changes no
// memory, so calling it twice gives the same values.
void ZeroInputResponse(const EncoderState& state, ZeroInputParts& parts);

// For each stream s of `count`: WeightInput of the input at work[s].slot
// and ZeroInputResponse into work[s].zeroInput, all weighting runs side by
// side; then the search target u, the weighted input minus the cascade's
// zero-input response, scaled by 1/sigma so that the search works with
// unit-gain codevectors.
void SearchTargets(EncoderState* const* states, VectorWork* work, int count);

// First 5 samples of the impulse response of 1/A(z) followed by N(z)/D(z),
// both with zero memory. Only a1..a4, N1..N4 and D1..D4 take part.
ImpulseResponseSet ComputeImpulseResponse(const SynthesisCoefficientSet& a,
                                          const WeightingCoefficientSet& N,
                                          const WeightingCoefficientSet& D);

// p[i] = sum of h[j - i] u[j] over j = i..4: the correlation of u with a
// filtered shape s is then the dot product of s with p.
void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p);

// For each stream: reconstructs the vector from its excitation e through
// the decoder's code, stores it in SampleHistory at the slot and moves
// every filter memory on.
void UpdateFilterStates(EncoderState* const* states, const VectorWork* work, int count);

// UpdateFilterStates of one stream.
void UpdateFilterState(EncoderState& state, const float* e, int slot, const ZeroInputParts& parts,
                       float* reconstructed);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_ENCODER_FILTERING_H
