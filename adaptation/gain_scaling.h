// Gain scaling: the excitation of a vector is its codevector scaled by the
// gain predicted for it. Decoder and encoder both form it here.
#ifndef QUORVEL_ADAPTATION_GAIN_SCALING_H
#define QUORVEL_ADAPTATION_GAIN_SCALING_H

#include "frame/codebooks.h"

namespace quorvel {

// Stream s's gain-scaled excitation e[s] from codewords[s] and sigma[s]:
// sigma times each codevector sample, rounded to single precision.
void GainScaledCodevectors(const Codeword* codewords, const float* sigma, float* const* e,
                           int count);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_GAIN_SCALING_H
