// Gain scaling: the excitation of a vector is its codevector scaled by the
// gain predicted for it. Decoder and encoder both form it here.
#ifndef QUORVEL_ADAPTATION_GAIN_SCALING_H
#define QUORVEL_ADAPTATION_GAIN_SCALING_H

#include "frame/codebooks.h"

namespace quorvel {

// The gain-scaled excitation e of a codeword: sigma times each codevector
// sample, rounded to single precision. The plain form (gain_scaling.cc) is
// the reference; the codec's entry (gain_scaling_fast.cc) gives its values
// on every instruction set.
void GainScaledCodevectorPlain(Codeword codeword, float sigma, float* e);
void GainScaledCodevector(Codeword codeword, float sigma, float* e);

// The same for `count` streams: stream s scales codewords[s] by sigma[s]
// into e[s].
void GainScaledCodevectors(const Codeword* codewords, const float* sigma, float* const* e,
                           int count);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_GAIN_SCALING_H
