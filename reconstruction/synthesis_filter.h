// The synthesis filter 1/A(z) of order 36 and the reconstruction of one
// vector, split into the response to the filter's past (zero-input) and to
// the vector's own excitation (zero-state). Decoder and encoder both
// reconstruct through these functions, so both sides hold the same samples
// at every vector. The ...Plain forms (synthesis_filter.cc) are the
// reference: the codec's entries give their values on every instruction
// set, and the group forms (synthesis_filter_lanes.h) stream by stream.
#ifndef QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_H
#define QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_H

#include <array>

#include "adaptation/adaptation.h"

namespace quorvel {

// Entries 0..4: the current vector's outputs, newest first; entries 5..40:
// the 36 outputs before them, newest first.
using SynthesisMemoryBuffer = std::array<float, kVectorSize + kSynthesisOrder>;

// What the filter outputs over the next vector with no excitation, from
// the 36 newest outputs in `memory` (entries 0..35). Changes nothing. Each
// output's terms are summed in increasing lag, a1 s(n-1) first; the codec's
// entry may sum in another order where the result is provably the same.
void SynthesisZeroInputPlain(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                             float* q);
void SynthesisZeroInput(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                        float* q);

// The filter's response to `e` alone (zero memory): only a1..a4 take part.
void SynthesisZeroState(const SynthesisCoefficientSet& a, const float* e, float* z);

// Reconstructed samples y = q + z, each rounded to single and limited to
// -4095..4095; `memory` moves on by the vector and `history` gets y at
// entries slot..slot+4.
void StoreReconstructionPlain(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                              SampleRing& history, int slot, float* y);
void StoreReconstruction(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                         SampleRing& history, int slot, float* y);

}  // namespace quorvel

#endif  // QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_H
