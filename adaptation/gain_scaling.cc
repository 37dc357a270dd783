#include "adaptation/gain_scaling.h"

namespace quorvel {

void GainScaledCodevectorPlain(Codeword codeword, float sigma, float* e) {
  // The two products of each sample rounded to single in turn: the
  // codevector as MakeCodevector forms it, then its scaling.
  const float* shape = ShapeCodebook[ShapeIndex(codeword)].data();
  const float gain = GainCodebook.gainLevels[GainIndex(codeword)];
  for (int i = 0; i < kVectorSize; ++i) {
    const float codevector = gain * shape[i];
    e[i] = sigma * codevector;
  }
}

}  // namespace quorvel
