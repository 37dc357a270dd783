#include "decoder/vector_synthesis.h"

#include <cmath>
#include <cstring>

#include "adaptation/gain_scaling.h"
#include "frame/codebooks.h"
#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
// Sixteen samples at a time, as the four-sample steps below take them: the
// two halves' packing interleaves their 128-bit lanes, which one permute
// puts back in order. Returns how many samples it took.
__attribute__((target("avx2"))) int ConvertSixteensAvx2(const float* samples, int16_t* pcm,
                                                        int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i low = _mm256_cvtps_epi32(_mm256_loadu_ps(samples + i));
    const __m256i high = _mm256_cvtps_epi32(_mm256_loadu_ps(samples + i + 8));
    const __m256i lowScaled =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(low, low), low), 1);
    const __m256i highScaled =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(high, high), high), 1);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lowScaled, highScaled),
                                                    _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + i), packed);
  }
  return i;
}
#endif

// Rounding to nearest with halves to even, as nearbyint does in the
// default rounding mode.
[[gnu::always_inline]] inline void ConvertToPcmPlain(const float* samples, int16_t* pcm,
                                                     int count) {
  for (int i = 0; i < count; ++i) {
    pcm[i] = static_cast<int16_t>(static_cast<int32_t>(std::nearbyint(samples[i])) * kOutputScale);
  }
}

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
// The same rounding in one conversion instruction per sample, without a
// call: from sample `i` on, four at a time while four remain, times 6 as
// (3 x) doubled, then packed to 16 bits, which every limited sample fits.
[[gnu::always_inline]] inline void ConvertToPcmSse2(const float* samples, int16_t* pcm, int count,
                                                    int i = 0) {
  static_assert(kOutputScale == 6, "the scale as shifts and adds");
  for (; i + 4 <= count; i += 4) {
    const __m128i rounded = _mm_cvtps_epi32(_mm_loadu_ps(samples + i));
    const __m128i scaled =
        _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(rounded, rounded), rounded), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pcm + i), _mm_packs_epi32(scaled, scaled));
  }
  for (; i < count; ++i) {
    pcm[i] = static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(samples[i])) * kOutputScale);
  }
}
#endif

// ConvertToPcm, inlined for one stream's five samples, which fold it.
[[gnu::always_inline]] inline void ConvertSamples(const float* samples, int16_t* pcm, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      // Sixteen at a time first, unless fewer (one stream's vector) come.
      return ConvertToPcmSse2(samples, pcm, count,
                              count < 16 ? 0 : ConvertSixteensAvx2(samples, pcm, count));
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return ConvertToPcmSse2(samples, pcm, count);
#endif
    default:
      return ConvertToPcmPlain(samples, pcm, count);
  }
}

}  // namespace

VectorGroup::VectorGroup(DecoderState* const* members, int size)
    : ReconstructionGroup(members, size), states(members) {
  for (int s = 0; s < count; ++s) {
    q[s] = zeroInput[s];
    e[s] = excitation[s];
    z[s] = zeroState[s];
    y[s] = reconstructed[s];
  }
}

void VectorGroup::EnterCoefficients(uint32_t streams) {
  EnterSynthesisCoefficients(streams);
  for (uint32_t left = streams; left != 0; left &= left - 1) {
    EnterGainCoefficients(__builtin_ctz(left));
  }
}

namespace {

// The vector's reconstruction from its zero-input response q and
// excitation e at `slot`, and its PCM.
void SynthesizeVector(DecoderState& state, const float* q, const float* e, int slot, int16_t* pcm) {
  float z[kVectorSize];
  float y[kVectorSize];
  SynthesisZeroState(state.adaptation.SynthesisCoefficients, e, z);
  StoreReconstruction(q, z, state.SynthesisMemory, state.adaptation.SampleHistory, slot, y);
  ConvertSamples(y, pcm, kVectorSize);
}

}  // namespace

void DecodeVector(DecoderState& state, const WideSynthesisCoefficients& wide, Codeword codeword,
                  int16_t* pcm) {
  BackwardAdaptationState& adaptation = state.adaptation;
  // The slot and the phase move on first: nothing of the vector reads the
  // phase. The excitation goes straight to its place in the concealment's
  // ring.
  const int32_t slot = NextSlot(adaptation.historySlot);
  adaptation.historySlot = slot;
  adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
  float* e = NextExcitation(state.concealment);
  float q[kVectorSize];
  SynthesisZeroInput(wide, state.SynthesisMemory, q);
  const float sigma = PredictGain(adaptation.logGains, adaptation.GainPredictorCoefficients);
  GainScaledCodevector(codeword, sigma, e);
  UpdateLogGains(adaptation.logGains, e,
                 static_cast<int>(static_cast<uint32_t>(slot) / kVectorSize));
  SynthesizeVector(state, q, e, slot, pcm);
}

void ReconstructVector(DecoderState& state, const float* q, const float* e, int16_t* pcm) {
  SynthesizeVector(state, q, e, state.adaptation.historySlot, pcm);
  state.adaptation.VectorPhase = NextVectorPhase(state.adaptation.VectorPhase);
}

namespace {

// The vectors' reconstruction at the given slots, and their PCM at
// pcm[s] + offset.
void SynthesizeVectors(VectorGroup& group, const float* const* q, const float* const* e,
                       const int* slots, int16_t* const* pcm, int offset) {
  const int count = group.count;
  Reconstruct(group, q, e, nullptr, slots, group.y);
  // The group's reconstructions lie one after another: converted in one
  // pass, then each stream's five samples copied out.
  alignas(16) int16_t converted[kStreamsPerGroup * kVectorSize];
  ConvertToPcm(group.reconstructed[0], converted, count * kVectorSize);
  for (int s = 0; s < count; ++s) {
    std::memcpy(pcm[s] + offset, converted + s * kVectorSize, sizeof(int16_t) * kVectorSize);
  }
}

}  // namespace

void DecodeVectors(VectorGroup& group, const FrameCodewords* codewords, int v,
                   int16_t* const* pcm) {
  const int count = group.count;
  // Each stream's bookkeeping of the vector in one pass: the slot and the
  // phase move on (nothing of the vector reads the phase), and the place
  // of its excitation in the ring is taken.
  Codeword codeword[kStreamsPerGroup];
  int slots[kStreamsPerGroup];
  int logGainSlots[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    DecoderState& state = *group.states[s];
    BackwardAdaptationState& adaptation = state.adaptation;
    const int32_t slot = NextSlot(adaptation.historySlot);
    adaptation.historySlot = slot;
    adaptation.VectorPhase = NextVectorPhase(adaptation.VectorPhase);
    slots[s] = slot;
    logGainSlots[s] = static_cast<int>(static_cast<uint32_t>(slot) / kVectorSize);
    codeword[s] = codewords[s][v];
    group.e[s] = NextExcitation(state.concealment);
  }
  SynthesisZeroInput(group, group.q);

  float sigma[kStreamsPerGroup];
  PredictGain(group.gainMemory, group.gainRows, sigma, count);
  GainScaledCodevectors(codeword, sigma, group.e, count);
  UpdateLogGains(group.logGains, group.gainMemory, group.e, logGainSlots, count);

  SynthesizeVectors(group, group.q, group.e, slots, pcm, v * kVectorSize);
}

// With the reconstruction limit, |6 r| <= 24570 always fits 16 bits.
static_assert(kSampleLimit * kOutputScale <= 32767.0f, "decoded samples fit 16 bits");

void ConvertToPcm(const float* samples, int16_t* pcm, int count) {
  ConvertSamples(samples, pcm, count);
}

}  // namespace quorvel
