// Lanes of doubles as the compiler's own vector types, for a kernel written
// once for every register width: templated on the lane count and inlined
// into a function built for an instruction set, it runs in that set's
// registers. The arithmetic is that of the intrinsics (each lane's
// operations in the order written, -ffp-contract=off); only whole vectors
// pass through memory, so no vector crosses a function boundary.
#ifndef QUORVEL_PROCESSOR_VECTOR_LANES_H
#define QUORVEL_PROCESSOR_VECTOR_LANES_H

#include <cstring>

#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {

// Doubles: W doubles; Floats: the same lanes in single precision.
template <int W>
struct VectorLanes;

template <>
struct VectorLanes<2> {  // SSE2
  typedef double Doubles __attribute__((vector_size(16)));
  typedef float Floats __attribute__((vector_size(8)));
};

template <>
struct VectorLanes<4> {  // AVX2
  typedef double Doubles __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
};

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// Rows of four lanes from four streams' values: eight consecutive values of
// each stream (a, b, c, d) become eight rows, out[4 t + l] = value t of
// stream l, each widened to double (exactly).
__attribute__((target("avx2"))) inline void WidenEightRowsOfFour(__m256 a, __m256 b, __m256 c,
                                                                 __m256 d, double* out) {
  const __m256 ab0 = _mm256_unpacklo_ps(a, b);  // a0 b0 a1 b1 | a4 b4 a5 b5
  const __m256 ab1 = _mm256_unpackhi_ps(a, b);  // a2 b2 a3 b3 | a6 b6 a7 b7
  const __m256 cd0 = _mm256_unpacklo_ps(c, d);
  const __m256 cd1 = _mm256_unpackhi_ps(c, d);
  const __m256 r0 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));  // rows 0 and 4
  const __m256 r1 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));  // rows 1 and 5
  const __m256 r2 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));  // rows 2 and 6
  const __m256 r3 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));  // rows 3 and 7
  _mm256_storeu_pd(out + 0, _mm256_cvtps_pd(_mm256_castps256_ps128(r0)));
  _mm256_storeu_pd(out + 4, _mm256_cvtps_pd(_mm256_castps256_ps128(r1)));
  _mm256_storeu_pd(out + 8, _mm256_cvtps_pd(_mm256_castps256_ps128(r2)));
  _mm256_storeu_pd(out + 12, _mm256_cvtps_pd(_mm256_castps256_ps128(r3)));
  _mm256_storeu_pd(out + 16, _mm256_cvtps_pd(_mm256_extractf128_ps(r0, 1)));
  _mm256_storeu_pd(out + 20, _mm256_cvtps_pd(_mm256_extractf128_ps(r1, 1)));
  _mm256_storeu_pd(out + 24, _mm256_cvtps_pd(_mm256_extractf128_ps(r2, 1)));
  _mm256_storeu_pd(out + 28, _mm256_cvtps_pd(_mm256_extractf128_ps(r3, 1)));
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace quorvel

#endif  // QUORVEL_PROCESSOR_VECTOR_LANES_H
