// Analysis-by-synthesis codebook search. The target (weighted input minus
// the filters' zero-input response, divided by the predicted gain) is
// filtered backwards through the impulse response of synthesis filter and
// weighting filter in cascade (encoder_filtering.h), so each candidate shape
// costs one 5-term dot product; the gain magnitude comes from energy-scaled
// thresholds. The search and the codevector energies have one form per
// instruction set; the lane-parallel forms compute the independent sums of
// several shapes side by side, each sum in its own order, and give the
// results of the shape-by-shape loop, bit for bit and tie for tie.
#ifndef QUORVEL_ENCODER_CODEBOOK_SEARCH_H
#define QUORVEL_ENCODER_CODEBOOK_SEARCH_H

#include <array>

#include "adaptation/adaptation.h"
#include "encoder/impulse_response.h"
#include "frame/codebooks.h"

namespace quorvel {

using EnergyTable = std::array<float, kShapeCount>;

// The distortion a search starts from: any candidate's is below it.
constexpr float kStartingDistortion = 1e31f;

// Energy of every shape row convolved with h, truncated to 5 samples.
void ComputeCodevectorEnergies(const ImpulseResponseSet& h, EnergyTable& E);

// The codeword of least distortion among shapes 0..shapes-1, each tried
// with the one gain its correlation picks, for the backward-filtered target
// p. Ties go to the lower shape.
Codeword SearchCodebook(const float* p, const EnergyTable& E, int shapes);

// SearchCodebook of `count` targets at once, the codeword of p[s] with
// energies *E[s] into codewords[s].
void SearchCodebooks(const float* const* p, const EnergyTable* const* E, int shapes,
                     Codeword* codewords, int count);

// The shape-by-shape forms of the two, the reference: the codec's entries
// above give their results on every instruction set.
void ComputeCodevectorEnergiesPlain(const ImpulseResponseSet& h, EnergyTable& E);
Codeword SearchCodebookPlain(const float* p, const EnergyTable& E, int shapes);

// The gain level of correlation c with energy E: the magnitude nearest to
// |c| / E without dividing, a value exactly on a threshold taking the
// smaller magnitude (the products are exact in double), negative for c < 0.
int PickGain(float c, double energy);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_CODEBOOK_SEARCH_H
