// Lanes of doubles as the compiler's own vector types, for a kernel written
// once for every register width: templated on the lane count and inlined
// into a function built for an instruction set, it runs in that set's
// registers. The arithmetic is that of the intrinsics (each lane's
// operations in the order written, -ffp-contract=off); only whole vectors
// pass through memory, so no vector crosses a function boundary.
#ifndef QUORVEL_PROCESSOR_VECTOR_LANES_H
#define QUORVEL_PROCESSOR_VECTOR_LANES_H

#include <cstring>
#include <type_traits>

#include "processor/instruction_set.h"

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {

// The lanes kernels are templates on how many quads (or slices, or
// registers) they run side by side, so that each count keeps its chains in
// registers. A count known only at run time reaches them through this one
// form: kernel(std::integral_constant<int, N>()) with N the first of Counts
// (in increasing order) that holds `count`, or the last.
template <int First, int... Rest, typename Kernel>
[[gnu::always_inline]] inline decltype(auto) WithCount(int count, Kernel&& kernel) {
  if constexpr (sizeof...(Rest) == 0) {
    static_cast<void>(count);
    return kernel(std::integral_constant<int, First>());
  } else {
    if (count <= First) return kernel(std::integral_constant<int, First>());
    return WithCount<Rest...>(count, kernel);
  }
}

// The quads that `streams` streams fill, the last one perhaps in part.
constexpr int QuadsOf(int streams) { return (streams + kLanesPerRegister - 1) / kLanesPerRegister; }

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

// Rows of a quad's four lanes, one stream to a lane, in double precision:
// what the kernels that run four streams side by side keep their values in, and how
// those values come in and go out. PlainRowsOfFour works on every target in
// the compiler's vectors; Avx2RowsOfFour does the same in AVX2 functions
// (its members are not always_inline: a kernel's templates are inlined into
// the AVX2 function first, and these into it there).
struct PlainRowsOfFour {
  static constexpr int kCount = kLanesPerRegister;
  using Wide = VectorLanes<kCount>::Doubles;
  using Narrow = VectorLanes<kCount>::Floats;

  // stored = value, each lane rounded to single and widened back.
  [[gnu::always_inline]] static void RoundToSingle(Wide& stored, const Wide& value) {
    stored = __builtin_convertvector(__builtin_convertvector(value, Narrow), Wide);
  }
  // Whether any lane of a mask (all ones or all zeros per lane) is set.
  template <typename Mask>
  [[gnu::always_inline]] static bool AnyLane(const Mask& mask) {
    bool any = false;
    for (int l = 0; l < kCount; ++l) any |= mask[l] != 0;
    return any;
  }
  // rows[k][l] = lanes[l][k], widened, for k < length.
  [[gnu::always_inline]] static void WidenRows(const float* const* lanes, int length, Wide* rows) {
    for (int k = 0; k < length; ++k) {
      for (int l = 0; l < kCount; ++l) rows[k][l] = lanes[l][k];
    }
  }
  // columns[l][k] = rows[k][l] rounded to single, for l < count.
  [[gnu::always_inline]] static void NarrowColumns(const Wide* rows, int length,
                                                   float* const* columns, int count) {
    for (int l = 0; l < count; ++l) {
      for (int k = 0; k < length; ++k) columns[l][k] = static_cast<float>(rows[k][l]);
    }
  }
};

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// The compiler widens four floats in two halves and joins them; one
// conversion does it whole. Rows go in eight and out four at a time.
struct Avx2RowsOfFour {
  static constexpr int kCount = PlainRowsOfFour::kCount;
  using Wide = PlainRowsOfFour::Wide;

  __attribute__((target("avx2"))) static inline void RoundToSingle(Wide& stored,
                                                                   const Wide& value) {
    stored =
        reinterpret_cast<Wide>(_mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(value))));
  }
  template <typename Mask>
  __attribute__((target("avx2"))) static inline bool AnyLane(const Mask& mask) {
    const __m256i bits = reinterpret_cast<__m256i>(mask);
    return !_mm256_testz_si256(bits, bits);
  }
  __attribute__((target("avx2"))) static inline void WidenRows(const float* const* lanes,
                                                               int length, Wide* rows) {
    double* out = reinterpret_cast<double*>(rows);
    int k = 0;
    for (; k + 8 <= length; k += 8) {
      WidenEightRowsOfFour(_mm256_loadu_ps(lanes[0] + k), _mm256_loadu_ps(lanes[1] + k),
                           _mm256_loadu_ps(lanes[2] + k), _mm256_loadu_ps(lanes[3] + k),
                           out + kCount * k);
    }
    for (; k < length; ++k) {
      for (int l = 0; l < kCount; ++l) out[kCount * k + l] = lanes[l][k];
    }
  }
  __attribute__((target("avx2"))) static inline void NarrowColumns(const Wide* rows, int length,
                                                                   float* const* columns,
                                                                   int count) {
    const double* in = reinterpret_cast<const double*>(rows);
    int k = 0;
    for (; k + 4 <= length; k += 4) {
      __m128 r0 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + kCount * k));
      __m128 r1 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + kCount * (k + 1)));
      __m128 r2 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + kCount * (k + 2)));
      __m128 r3 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + kCount * (k + 3)));
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r_l: entries k..k+3 of lane l
      const __m128 column[kCount] = {r0, r1, r2, r3};
      for (int l = 0; l < count; ++l) _mm_storeu_ps(columns[l] + k, column[l]);
    }
    for (; k < length; ++k) {
      for (int l = 0; l < count; ++l) columns[l][k] = static_cast<float>(in[kCount * k + l]);
    }
  }
};

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace quorvel

#endif  // QUORVEL_PROCESSOR_VECTOR_LANES_H
