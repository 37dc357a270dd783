// The synthesis filter 1/A(z) of order 36 and the reconstruction of one
// vector, split into the response to the filter's past (zero-input) and to
// the vector's own excitation (zero-state). Decoder and encoder both
// reconstruct through these functions, so both sides hold the same samples
// at every vector.
#ifndef QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_H
#define QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_H

#include <array>

#include "adaptation/adaptation.h"

namespace quorvel {

// Entries 0..4: the current vector's outputs, newest first; entries 5..40:
// the 36 outputs before them, newest first.
using SynthesisMemoryBuffer = std::array<float, kVectorSize + kSynthesisOrder>;

// The coefficients in the form the zero-input kernels read: a1..a36
// widened to double (entry i - 1 holds a_i), then zeros, so that every
// output's terms come in whole blocks; and |a1| + .. + |a36|. A stream
// kept widened is widened again whenever its coefficient set changes.
struct WideSynthesisCoefficients {
  std::array<double, kSynthesisOrder + 4> taps;
  double magnitude;
};

void WidenSynthesisCoefficients(const SynthesisCoefficientSet& a, WideSynthesisCoefficients& wide);

// What the filter outputs over the next vector with no excitation, from
// the 36 newest outputs in `memory` (entries 0..35). Changes nothing.
void SynthesisZeroInput(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                        float* q);

// The filter's response to `e` alone (zero memory): only a1..a4 take part.
void SynthesisZeroState(const SynthesisCoefficientSet& a, const float* e, float* z);

// Reconstructed samples y = q + z, each rounded to single and limited to
// -4095..4095; `memory` moves on by the vector and `history` gets y at
// entries slot..slot+4.
void StoreReconstruction(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                         SampleRing& history, int slot, float* y);

// The same three steps for `count` streams at once (any count from 1 up):
// stream s uses the s-th entry of every array; the zero-input response
// reads its coefficients widened, the zero-state response either form. The streams' serial chains
// run side by side; each stream's values are exactly those of the one-stream form. A stream whose
// zero-input response must be summed again in increasing lag is summed so alone.
void SynthesisZeroInput(const WideSynthesisCoefficients* const* a,
                        const SynthesisMemoryBuffer* const* memory, float* const* q, int count);
void SynthesisZeroState(const SynthesisCoefficientSet* const* a, const float* const* e,
                        float* const* z, int count);
void SynthesisZeroState(const WideSynthesisCoefficients* const* a, const float* const* e,
                        float* const* z, int count);
void StoreReconstruction(const float* const* q, const float* const* z,
                         SynthesisMemoryBuffer* const* memory, SampleRing* const* history,
                         const int* slot, float* const* y, int count);

}  // namespace quorvel

#endif  // QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_H
