#include "decoder/vector_synthesis.h"

#include <cmath>

#include "frame/codebooks.h"
#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

// One conversion instruction per sample, rounding to nearest with halves
// to even as nearbyint does in the default rounding mode, without a call;
// or nearbyint itself on a build without the x86 kernels.
[[gnu::always_inline]] inline void ConvertToPcmOn(bool vectorised, const float* samples,
                                                  int16_t* pcm, int count) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
  if (vectorised) {
    // Four at a time while four remain: times 6 as (3 x) doubled, then
    // packed to 16 bits, which every limited sample fits.
    static_assert(kOutputScale == 6, "the scale as shifts and adds");
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128i rounded = _mm_cvtps_epi32(_mm_loadu_ps(samples + i));
      const __m128i scaled =
          _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(rounded, rounded), rounded), 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pcm + i), _mm_packs_epi32(scaled, scaled));
    }
    for (; i < count; ++i) {
      pcm[i] = static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(samples[i])) * kOutputScale);
    }
    return;
  }
#else
  static_cast<void>(vectorised);
#endif
  for (int i = 0; i < count; ++i) {
    pcm[i] = static_cast<int16_t>(static_cast<int32_t>(std::nearbyint(samples[i])) * kOutputScale);
  }
}

}  // namespace

VectorGroup::VectorGroup(DecoderState* const* members, int size)
    : ReconstructionGroup(size), states(members) {
  for (int s = 0; s < count; ++s) {
    Bind(s, states[s]->adaptation, states[s]->SynthesisMemory);
    q[s] = zeroInput[s];
    e[s] = excitation[s];
    z[s] = zeroState[s];
    y[s] = reconstructed[s];
  }
}

void DecodeVector(DecoderState& state, Codeword codeword, int16_t* pcm) {
  DecoderState* const states[] = {&state};
  VectorGroup group(states, 1);
  DecodeVectors(group, &codeword, &pcm);
}

void DecodeVectors(VectorGroup& group, const Codeword* codewords, int16_t* const* pcm) {
  const int count = group.count;
  SynthesisZeroInput(group.wide, group.synthesisMemory, group.q, count);

  float sigma[kStreamGroup];
  PredictGain(group.gainMemory, group.gainCoefficients, sigma, count);
  GainScaledCodevectors(codewords, sigma, group.e, count);
  int slots[kStreamGroup];
  for (int s = 0; s < count; ++s) slots[s] = group.states[s]->adaptation.historySlot / kVectorSize;
  UpdateLogGains(group.logGains, group.gainMemory, group.e, slots, count);
  for (int s = 0; s < count; ++s) RecordExcitation(group.states[s]->concealment, group.e[s]);

  ReconstructVectors(group, group.q, group.e, pcm);
}

void ReconstructVectors(VectorGroup& group, const float* const* q, const float* const* e,
                        int16_t* const* pcm) {
  const int count = group.count;
  int slots[kStreamGroup];
  for (int s = 0; s < count; ++s) slots[s] = group.states[s]->adaptation.historySlot;
  SynthesisZeroState(group.wide, e, group.z, count);
  StoreReconstruction(q, group.z, group.synthesisMemory, group.sampleHistory, slots, group.y,
                      count);
  const bool vectorised = ActiveInstructionSet() != InstructionSet::kScalar;
  for (int s = 0; s < count; ++s) {
    ConvertToPcmOn(vectorised, group.y[s], pcm[s], kVectorSize);
    BackwardAdaptationState& adaptation = group.states[s]->adaptation;
    adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
  }
}

// With the reconstruction limit, |6 r| <= 24570 always fits 16 bits.
static_assert(kSampleLimit * kOutputScale <= 32767.0f, "decoded samples fit 16 bits");

void ConvertToPcm(const float* samples, int16_t* pcm, int count) {
  ConvertToPcmOn(ActiveInstructionSet() != InstructionSet::kScalar, samples, pcm, count);
}

}  // namespace quorvel
