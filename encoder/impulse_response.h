// The impulse response through which the codebook search sees a shape: the
// synthesis filter 1/A(z) followed by the weighting filter N(z)/D(z), both
// from zero memory, over one vector; and the search target filtered
// backward through it. These are the one-stream forms, the reference for
// the group and vector forms in encoder_filtering.h.
#ifndef QUORVEL_ENCODER_IMPULSE_RESPONSE_H
#define QUORVEL_ENCODER_IMPULSE_RESPONSE_H

#include <array>

#include "adaptation/adaptation.h"

namespace quorvel {

using ImpulseResponseSet = std::array<float, kVectorSize>;

// First 5 samples of the impulse response. Only a1..a4, N1..N4 and D1..D4
// take part.
ImpulseResponseSet ComputeImpulseResponse(const SynthesisCoefficientSet& a,
                                          const WeightingCoefficientSet& N,
                                          const WeightingCoefficientSet& D);

// p[i] = sum of h[j - i] u[j] over j = i..4, from 0 in increasing j: the
// correlation of u with a filtered shape s is then the dot product of s
// with p. BackwardFilterTarget gives the same values on every set.
void BackwardFilterTargetPlain(const ImpulseResponseSet& h, const float* u, float* p);
void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_IMPULSE_RESPONSE_H
