// Analysis-by-synthesis codebook search. The target (weighted input minus
// the filters' zero-input response, divided by the predicted gain) is
// filtered backwards through the impulse response of synthesis filter and
// weighting filter in cascade, so each candidate shape costs one 5-term dot
// product; the gain magnitude comes from energy-scaled thresholds.
#ifndef QUORVEL_ENCODER_CODEBOOK_SEARCH_H
#define QUORVEL_ENCODER_CODEBOOK_SEARCH_H

#include <array>

#include "adaptation/adaptation.h"
#include "frame/codebooks.h"

namespace quorvel {

using ImpulseResponseSet = std::array<float, kVectorSize>;
using EnergyTable = std::array<float, kShapeCount>;

// First 5 samples of the impulse response of 1/A(z) followed by N(z)/D(z),
// both with zero memory. Only a1..a4, N1..N4 and D1..D4 take part.
ImpulseResponseSet ComputeImpulseResponse(const SynthesisCoefficientSet& a,
                                          const WeightingCoefficientSet& N,
                                          const WeightingCoefficientSet& D);

// Energy of every shape row convolved with h, truncated to 5 samples.
void ComputeCodevectorEnergies(const ImpulseResponseSet& h, EnergyTable& E);

// p[i] = sum of h[j - i] u[j] over j = i..4: the correlation of u with a
// filtered shape s is then the dot product of s with p.
void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p);

// The codeword of least distortion among shapes 0..searchSize-1, each tried
// with the one gain its correlation picks. Ties go to the lower shape.
Codeword SearchCodebook(const float* p, const EnergyTable& E, int searchSize);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_CODEBOOK_SEARCH_H
