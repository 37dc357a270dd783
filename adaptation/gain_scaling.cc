#include "adaptation/gain_scaling.h"

namespace quorvel {

void GainScaledCodevectors(const Codeword* codewords, const float* sigma, float* const* e,
                           int count) {
  for (int s = 0; s < count; ++s) {
    // The two products of each sample rounded to single in turn: the
    // codevector as MakeCodevector forms it, then its scaling.
    const float* shape = ShapeCodebook[ShapeIndex(codewords[s])].data();
    const float gain = GainCodebook.gainLevels[GainIndex(codewords[s])];
    for (int i = 0; i < kVectorSize; ++i) {
      const float codevector = gain * shape[i];
      e[s][i] = sigma[s] * codevector;
    }
  }
}

}  // namespace quorvel
