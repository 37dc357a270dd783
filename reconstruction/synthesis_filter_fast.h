// The synthesis filter of one stream in SIMD, chosen at run time: the
// codec's entries of synthesis_filter.h, and the zero-input response from
// coefficients kept widened to double. Each value is that of the plain form
// (synthesis_filter.cc).
#ifndef QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_FAST_H
#define QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_FAST_H

#include <array>

#include "reconstruction/synthesis_filter.h"

namespace quorvel {

// The coefficients in the form the zero-input kernels read: a1..a36
// widened to double (entry i - 1 holds a_i), then zeros, so that every
// output's terms come in whole rows of four taps; and |a1| + .. + |a36|. A stream
// kept widened is widened again whenever its coefficient set changes.
struct WideSynthesisCoefficients {
  std::array<double, kSynthesisOrder + 4> taps;
  double magnitude;
};

void WidenSynthesisCoefficients(const SynthesisCoefficientSet& a, WideSynthesisCoefficients& wide);

// SynthesisZeroInput of one stream from its coefficients kept widened: the
// frame loops widen a set once, when it changes, instead of at every vector.
void SynthesisZeroInput(const WideSynthesisCoefficients& a, const SynthesisMemoryBuffer& memory,
                        float* q);

}  // namespace quorvel

#endif  // QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_FAST_H
