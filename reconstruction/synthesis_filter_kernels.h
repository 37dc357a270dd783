// What the synthesis filter's one-stream fast forms (synthesis_filter_fast.cc)
// and its group forms (synthesis_filter_lanes.cc) share.
//
// The zero-input response is the bulk of the reconstruction: 5 x 36
// multiply-adds per vector. Its 36 terms may be added in any order, so the
// vectorised kernels form the memory part of each output as a dot product
// instead of one long chain. Each product of two floats is exact in double;
// only the additions round. A reordered sum and the sum in increasing lag
// differ by at most 2 gamma_36 times the sum of the terms' magnitudes, so
// when that whole interval rounds to one float, both orders give that float.
// Otherwise (cancellation near a rounding boundary, or a value that is not
// finite) the output is summed again in increasing lag. The reconstructed
// samples are therefore the same on every instruction set, and the same as
// those of the plain loop.
#ifndef QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_KERNELS_H
#define QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_KERNELS_H

#include "processor/instruction_set.h"
#include "reconstruction/synthesis_filter_fast.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace synthesis_kernels {

// Coefficient a_i (i = 1..36) of either form, in double: the same value.
inline double Tap(const SynthesisCoefficientSet* a, int i) { return (*a)[i]; }
inline double Tap(const WideSynthesisCoefficients* a, int i) { return a->taps[i - 1]; }

// The zero-input response with each output's terms in increasing lag:
// a1 s(n-1) first, where s(t) is q[t] within this vector and memory[-t-1]
// before it. For `Streams` streams, their chains interleaved; out[l] receives
// stream l's outputs.
template <int Streams, typename Taps>
[[gnu::always_inline]] inline void ZeroInputInLagOrderLanes(const Taps* const* a,
                                                            const float* const* memory,
                                                            float* const* out) {
  for (int n = 0; n < kVectorSize; ++n) {
    double sum[Streams];
#pragma GCC unroll 4
    for (int l = 0; l < Streams; ++l) sum[l] = 0.0;
    for (int i = 1; i <= n; ++i) {
#pragma GCC unroll 4
      for (int l = 0; l < Streams; ++l) sum[l] += Tap(a[l], i) * out[l][n - i];
    }
    for (int i = n + 1; i <= kSynthesisOrder; ++i) {
#pragma GCC unroll 4
      for (int l = 0; l < Streams; ++l) sum[l] += Tap(a[l], i) * memory[l][i - n - 1];
    }
#pragma GCC unroll 4
    for (int l = 0; l < Streams; ++l) out[l][n] = static_cast<float>(-sum[l]);
  }
}

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

// Covers twice gamma_36 = 36u / (1 - 36u), u = 2^-53, for the two sums,
// plus one rounding when the interval's ends are formed, with room for the
// rounding of the bound itself.
constexpr double kReorderMargin = 1.0e-14;

// What the vectorised kernels hand over: the memory part of each output,
// P[n] = a_(n+1) memory[0] + .. + a36 memory[35-n], and the pieces of a
// bound on the magnitudes of all 36 terms of any output.
struct MemoryParts {
  double P[kVectorSize];
  double coefficientMagnitude;  // |a1| + .. + |a36|
  double memoryMagnitude;       // max |memory[0..35]|
};

// Two floats from `p`, widened to double.
inline __m128d LoadPairSse2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The sum of a register's two lanes.
inline double HorizontalSumSse2(__m128d v) {
  return _mm_cvtsd_f64(_mm_add_sd(v, _mm_unpackhi_pd(v, v)));
}

// Taps a_(k+1), a_(k+2) in double, and |a1| + .. + |a36|, of either form.
inline __m128d TapPairSse2(const SynthesisCoefficientSet* a, int k) {
  return LoadPairSse2(a->data() + 1 + k);
}
inline __m128d TapPairSse2(const WideSynthesisCoefficients* a, int k) {
  return _mm_loadu_pd(a->taps.data() + k);
}
inline double TapMagnitudeSse2(const SynthesisCoefficientSet* a) {
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d magnitude = _mm_setzero_pd();
  for (int k = 0; k < kSynthesisOrder; k += 2) {
    magnitude = _mm_add_pd(magnitude, _mm_andnot_pd(sign, TapPairSse2(a, k)));
  }
  return HorizontalSumSse2(magnitude);
}
inline double TapMagnitudeSse2(const WideSynthesisCoefficients* a) { return a->magnitude; }

template <typename Taps>
[[gnu::always_inline]] inline void MemoryPartsSse2(const Taps* a, const float* memory,
                                                   MemoryParts& parts) {
  constexpr int kPairs = kSynthesisOrder / 2;  // 18
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d m[kPairs];
  __m128d largest = _mm_setzero_pd();
  for (int p = 0; p < kPairs; ++p) {
    m[p] = LoadPairSse2(memory + 2 * p);
    largest = _mm_max_pd(largest, _mm_andnot_pd(sign, m[p]));
  }
  for (int n = 0; n < kVectorSize; ++n) {
    // Terms a_(n+1+j) memory[j], j = 0 .. 35 - n: whole pairs, then the
    // odd one left for odd n.
    const int pairs = (kSynthesisOrder - n) / 2;
    __m128d even = _mm_setzero_pd();
    __m128d odd = _mm_setzero_pd();
    int p = 0;
    for (; p + 1 < pairs; p += 2) {
      even = _mm_add_pd(even, _mm_mul_pd(TapPairSse2(a, n + 2 * p), m[p]));
      odd = _mm_add_pd(odd, _mm_mul_pd(TapPairSse2(a, n + 2 + 2 * p), m[p + 1]));
    }
    if (p < pairs) even = _mm_add_pd(even, _mm_mul_pd(TapPairSse2(a, n + 2 * p), m[p]));
    double sum = HorizontalSumSse2(_mm_add_pd(even, odd));
    if (n & 1) sum += Tap(a, kSynthesisOrder) * memory[kSynthesisOrder - 1 - n];
    parts.P[n] = sum;
  }
  parts.coefficientMagnitude = TapMagnitudeSse2(a);
  parts.memoryMagnitude = _mm_cvtsd_f64(_mm_max_sd(largest, _mm_unpackhi_pd(largest, largest)));
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// |a1| + .. + |a36| from four partial sums m0..m3 of the magnitudes, as
// (m0 + m1) + (m2 + m3), the order in which the plain widening adds them.
__attribute__((target("avx2"))) inline double AddMagnitudesAvx2(__m256d magnitude) {
  const __m128d low = _mm256_castpd256_pd128(magnitude);
  const __m128d high = _mm256_extractf128_pd(magnitude, 1);
  const __m128d pairs = _mm_add_pd(_mm_unpacklo_pd(low, high), _mm_unpackhi_pd(low, high));
  return _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace synthesis_kernels
}  // namespace quorvel

#endif  // QUORVEL_RECONSTRUCTION_SYNTHESIS_FILTER_KERNELS_H
