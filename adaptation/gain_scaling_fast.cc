// Gain scaling four samples at a time on SSE2: the same two products of
// each sample, each rounded to single, as the plain form.
#include "adaptation/gain_scaling.h"
#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
void GainScaledCodevectorSse2(Codeword codeword, float sigma, float* e) {
  static_assert(kVectorSize == 5, "four samples at once and one");
  const float* shape = ShapeCodebook[ShapeIndex(codeword)].data();
  const float gain = GainCodebook.gainLevels[GainIndex(codeword)];
  const __m128 codevector = _mm_mul_ps(_mm_set1_ps(gain), _mm_loadu_ps(shape));
  _mm_storeu_ps(e, _mm_mul_ps(_mm_set1_ps(sigma), codevector));
  const float last = gain * shape[4];
  e[4] = sigma * last;
}
#endif

}  // namespace

void GainScaledCodevector(Codeword codeword, float sigma, float* e) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    // Five samples fill no wider register: AVX2 takes the SSE2 form.
    case InstructionSet::kAvx2:
    case InstructionSet::kSse2:
      return GainScaledCodevectorSse2(codeword, sigma, e);
#endif
    default:
      return GainScaledCodevectorPlain(codeword, sigma, e);
  }
}

void GainScaledCodevectors(const Codeword* codewords, const float* sigma, float* const* e,
                           int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kAvx2:
    case InstructionSet::kSse2:
      for (int s = 0; s < count; ++s) GainScaledCodevectorSse2(codewords[s], sigma[s], e[s]);
      return;
#endif
    default:
      for (int s = 0; s < count; ++s) GainScaledCodevectorPlain(codewords[s], sigma[s], e[s]);
      return;
  }
}

}  // namespace quorvel
