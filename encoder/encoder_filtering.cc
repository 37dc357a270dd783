#include "encoder/encoder_filtering.h"

#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
#include <immintrin.h>
#endif

// The run tables below are filled up to the group's count, all that the
// weighting kernels read; GCC cannot see that through the pointer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quorvel {

void WeightInputAndZeroInput(EncoderState& state, const WideSynthesisCoefficients& wide,
                             const WideWeightingCoefficients& weighting, const float* input,
                             float* w, ZeroInputParts& parts) {
  SynthesisZeroInput(wide, state.SynthesisMemory, parts.q);
  WeightingFilterPair(weighting, state.InputWeightingMemory, input, w,
                      state.ReconstructionWeightingMemory, parts.q, parts.z);
  AdvanceMemory(state.InputWeightingMemory, input, w);
}

EncoderGroup::EncoderGroup(EncoderState* const* members, int size)
    : ReconstructionGroup(members, size), states(members), staged((uint32_t{1} << size) - 1) {
  static_assert(kStreamsPerGroup < 32, "a stream mask holds the whole group");
  // Every row of a lane with a stream is written below before it is read
  // (the zero-input rows by each vector's targets): only lanes without a
  // stream that the kernels take need clearing, those of a part-filled quad
  // and the fourth quad that three go with.
  const bool wholeQuads = (count % kLanesPerRegister == 0 && count != 3 * kLanesPerRegister);
  if (wholeQuads) {
    weighting.count = count;
  } else {
    ClearWeightingLanes(weighting, count);
  }
  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    reconstructed[s] = nullptr;
    q[s] = zeroInput[s];
    e[s] = excitation[s];
    EnterWeightingCoefficients(s);
    EnterImpulseResponse(s);
    EnterWeightingMemory(weighting, s, kInputPath, state.InputWeightingMemory);
    EnterWeightingMemory(weighting, s, kReconstructionPath, state.ReconstructionWeightingMemory);
  }
}

void EncoderGroup::EnterWeightingCoefficients(int s) {
  quorvel::EnterWeightingCoefficients(weighting, s, states[s]->WeightingNumerator,
                                      states[s]->WeightingDenominator);
}

void EncoderGroup::EnterImpulseResponse(int s) {
  quorvel::EnterImpulseResponse(weighting, s, states[s]->ImpulseResponse);
}

EncoderGroup::~EncoderGroup() {
  for (int s = 0; s < count; ++s) {
    EncoderState& state = *states[s];
    LeaveWeightingMemory(weighting, s, kInputPath, state.InputWeightingMemory);
    LeaveWeightingMemory(weighting, s, kReconstructionPath, state.ReconstructionWeightingMemory);
  }
}

void SearchTargets(EncoderGroup& group) {
  SynthesisZeroInput(group, group.q);
  SearchTargetLanes(group.weighting, group.input, group.q, group.sigma, group.p);
}

void ComputeImpulseResponses(const SynthesisCoefficientSet* const* a,
                             const WeightingCoefficientSet* const* N,
                             const WeightingCoefficientSet* const* D, ImpulseResponseSet* const* h,
                             int count) {
  static constexpr float kImpulse[kVectorSize] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const float* impulse[kStreamsPerGroup];
  float x[kStreamsPerGroup][kVectorSize];
  float* xOut[kStreamsPerGroup];
  const float* xIn[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    impulse[s] = kImpulse;
    xOut[s] = x[s];
    xIn[s] = x[s];
  }
  SynthesisZeroState(a, impulse, xOut, count);
  float y[kStreamsPerGroup][kVectorSize];
  WeightingZeroStates(N, D, xIn, y, count);
  for (int s = 0; s < count; ++s) {
    for (int k = 0; k < kVectorSize; ++k) (*h[s])[k] = y[s][k];
  }
}

namespace {

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// p[0..3] in the lanes of one register: term d adds h[d] times u shifted by
// d, so lane i adds h[d] u[i+d] in the order of j = i + d. The lanes past
// u[4] add +0 instead of their product (which is NaN where h[d] is not
// finite): the sum starts at +0.0, as alone, and a sum that starts at +0 is
// never -0, so adding +0 leaves it.
__attribute__((target("avx2"))) void BackwardFilterAvx2(const ImpulseResponseSet& h, const float* u,
                                                        float* p) {
  const __m128i first = _mm_castps_si128(_mm_loadu_ps(u));    // u0 u1 u2 u3
  const __m128i last = _mm_castps_si128(_mm_load_ss(u + 4));  // u4 0 0 0
  const __m128 shifted[kVectorSize] = {
      _mm_castsi128_ps(first),
      _mm_castsi128_ps(_mm_alignr_epi8(last, first, 4)),
      _mm_castsi128_ps(_mm_alignr_epi8(last, first, 8)),
      _mm_castsi128_ps(_mm_alignr_epi8(last, first, 12)),
      _mm_castsi128_ps(last),
  };
  // Lane i of term d holds a real term while i + d <= 4.
  const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
  __m256d sum = _mm256_setzero_pd();
  for (int d = 0; d < kVectorSize; ++d) {
    const __m256d real =
        _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(kVectorSize - d), lane));
    const __m256d product = _mm256_mul_pd(_mm256_set1_pd(h[d]), _mm256_cvtps_pd(shifted[d]));
    sum = _mm256_add_pd(sum, _mm256_and_pd(real, product));
  }
  _mm_storeu_ps(p, _mm256_cvtpd_ps(sum));
  p[4] = static_cast<float>(0.0 + static_cast<double>(h[0]) * u[4]);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace

void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return BackwardFilterAvx2(h, u, p);
#endif
    default:
      return BackwardFilterTargetPlain(h, u, p);
  }
}

void UpdateFilterStates(EncoderGroup& group) {
  const int count = group.count;
  // The excitation through the synthesis filter from zero memory, x, added
  // to the zero-input response q gives the reconstruction; the weighting
  // filter's zero-state response to x, added to z, the weighting path's new
  // outputs.
  float x[kStreamsPerGroup][kVectorSize];
  float r[kStreamsPerGroup][kVectorSize];
  float* xOf[kStreamsPerGroup];
  float* rOf[kStreamsPerGroup];
  for (int s = 0; s < count; ++s) {
    xOf[s] = x[s];
    rOf[s] = group.reconstructed[s] != nullptr ? group.reconstructed[s] : r[s];
  }
  Reconstruct(group, group.q, group.e, xOf, group.slot, rOf);
  // The weighting path's input half takes the limited samples; its output
  // half is formed from the unlimited sum, so after a limited sample it is
  // not the weighting of the limited samples.
  AdvanceReconstructionLanes(group.weighting, xOf, rOf);
}

void UpdateFilterState(EncoderState& state, const WideWeightingCoefficients& weighting,
                       const float* e, int slot, const ZeroInputParts& parts,
                       float* reconstructed) {
  // The excitation through the synthesis filter from zero memory, x, added
  // to the zero-input response q gives the reconstruction; the weighting
  // filter's zero-state response to x, added to z, the weighting path's new
  // outputs.
  float x[kVectorSize];
  SynthesisZeroState(state.adaptation.SynthesisCoefficients, e, x);
  float y[kVectorSize];
  WeightingZeroState(weighting, x, y);
  float r[kVectorSize];
  StoreReconstruction(parts.q, x, state.SynthesisMemory, state.adaptation.SampleHistory, slot, r);
  if (reconstructed != nullptr) {
    for (int k = 0; k < kVectorSize; ++k) reconstructed[k] = r[k];
  }
  // The weighting path's input half takes the limited samples; its output
  // half is formed from the unlimited sum, so after a limited sample it is
  // not the weighting of the limited samples.
  float outputs[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) outputs[k] = parts.z[k] + y[k];
  AdvanceMemory(state.ReconstructionWeightingMemory, r, outputs);
}

}  // namespace quorvel
