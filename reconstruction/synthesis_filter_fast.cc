// The synthesis filter of one stream on SSE2 and AVX2: the memory part of
// each zero-input output as a dot product, checked as the kernels' header
// (synthesis_filter_kernels.h) describes, then the vector's own terms as
// the serial chain they are; and the store of a reconstructed vector.
#include "reconstruction/synthesis_filter_fast.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "processor/instruction_set.h"
#include "reconstruction/synthesis_filter_kernels.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

using namespace synthesis_kernels;

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// One output's check: true when every sum within `bound` of `negated` (the
// output before rounding, sign already applied) rounds to one finite,
// nonzero float. A zero is left to the increasing-lag sum, which fixes its
// sign: that sum starts from +0, so an exact zero comes out as -0.
inline int RoundsAlike(double negated, double bound) {
  const float low = static_cast<float>(negated - bound);
  const float high = static_cast<float>(negated + bound);
  return static_cast<int>(std::isfinite(low)) & static_cast<int>(low != 0.0f) &
         static_cast<int>(FloatBits(low) == FloatBits(high));
}

inline double Rounded(double value) { return static_cast<float>(value); }

// Adds the terms from this vector's earlier outputs, written out so that
// the chain from one output to the next is a multiply, an add and the
// rounding to single. The checks run beside that chain; if any output
// could round differently from the increasing-lag sum, all five are summed
// again that way.
template <typename Taps>
[[gnu::always_inline]] inline void FinishZeroInput(const Taps* a, const float* memory,
                                                   const MemoryParts& parts, float* q) {
  const double a1 = Tap(a, 1), a2 = Tap(a, 2), a3 = Tap(a, 3), a4 = Tap(a, 4);
  // -(sum) formed as a difference, which is the same value.
  const double s0 = -parts.P[0];
  const double q0 = Rounded(s0);
  const double s1 = (-parts.P[1]) - a1 * q0;
  const double q1 = Rounded(s1);
  const double s2 = ((-parts.P[2]) - a2 * q0) - a1 * q1;
  const double q2 = Rounded(s2);
  const double s3 = (((-parts.P[3]) - a3 * q0) - a2 * q1) - a1 * q2;
  const double q3 = Rounded(s3);
  const double s4 = ((((-parts.P[4]) - a4 * q0) - a3 * q1) - a2 * q2) - a1 * q3;
  const double q4 = Rounded(s4);

  // Every term of output n is a coefficient times a memory sample or an
  // earlier output, so |terms| <= (|a1| + .. + |a36|) times the largest of
  // those magnitudes.
  const double scale = parts.coefficientMagnitude * kReorderMargin;
  double largest = parts.memoryMagnitude;
  int exact = RoundsAlike(s0, scale * largest);
  largest = std::fabs(q0) > largest ? std::fabs(q0) : largest;
  exact &= RoundsAlike(s1, scale * largest);
  largest = std::fabs(q1) > largest ? std::fabs(q1) : largest;
  exact &= RoundsAlike(s2, scale * largest);
  largest = std::fabs(q2) > largest ? std::fabs(q2) : largest;
  exact &= RoundsAlike(s3, scale * largest);
  largest = std::fabs(q3) > largest ? std::fabs(q3) : largest;
  exact &= RoundsAlike(s4, scale * largest);

  if (exact) {
    q[0] = static_cast<float>(q0);
    q[1] = static_cast<float>(q1);
    q[2] = static_cast<float>(q2);
    q[3] = static_cast<float>(q3);
    q[4] = static_cast<float>(q4);
  } else {
    ZeroInputInLagOrderLanes<1>(&a, &memory, &q);
  }
}

template <typename Taps>
void ZeroInputSse2(const Taps* a, const float* memory, float* q) {
  MemoryParts parts;
  MemoryPartsSse2(a, memory, parts);
  FinishZeroInput(a, memory, parts, q);
}

// The memory moves on by one vector (as in StoreReconstructionPlain) in
// whole aligned groups of four, the groups in which the next zero-input
// response reads the memory back: each of those reads then finds one
// earlier write that holds all of it. Ten groups and the oldest entry; the
// first two groups take the vector's five outputs.
constexpr int kMemoryGroups = (kVectorSize + kSynthesisOrder) / 4;
static_assert(kMemoryGroups * 4 + 1 == kVectorSize + kSynthesisOrder, "whole groups and one entry");
static_assert(kVectorSize == 5, "the first two groups hold the vector's outputs");

// The vector's outputs y0..y3 in `first`, y4 in the lowest lane of `last`,
// taken from the registers they were formed in.
inline void ShiftMemorySse2(__m128 first, __m128 last, float* m) {
  __m128 groups[kMemoryGroups];
  const __m128i reversed =
      _mm_castps_si128(_mm_shuffle_ps(first, first, _MM_SHUFFLE(0, 1, 2, 3)));  // y3 y2 y1 y0
  groups[0] = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(reversed, 4)), last);
  const __m128i newest = _mm_castps_si128(_mm_loadu_ps(m));  // m0 m1 m2 m3
  groups[1] = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(newest, 4)), first);
  for (int g = 2; g < kMemoryGroups; ++g) groups[g] = _mm_loadu_ps(m + 4 * g - kVectorSize);
  const float oldest = m[kSynthesisOrder - 1];
  for (int g = 0; g < kMemoryGroups; ++g) _mm_storeu_ps(m + 4 * g, groups[g]);
  m[kSynthesisOrder + kVectorSize - 1] = oldest;
}

void StoreReconstructionSse2(const float* q, const float* z, float* m, float* stored, float* y) {
  // LimitSample four samples at a time: max(-limit, v) keeps v unless it
  // is below -limit (NaN and -0 included), min(limit, .) likewise above.
  const __m128 low = _mm_set1_ps(-kSampleLimit);
  const __m128 high = _mm_set1_ps(kSampleLimit);
  const __m128 first = _mm_add_ps(_mm_loadu_ps(q), _mm_loadu_ps(z));
  const __m128 last = _mm_add_ss(_mm_load_ss(q + 4), _mm_load_ss(z + 4));
  const __m128 limitedFirst = _mm_min_ps(high, _mm_max_ps(low, first));
  const __m128 limitedLast = _mm_min_ss(high, _mm_max_ss(low, last));
  _mm_storeu_ps(y, limitedFirst);
  _mm_store_ss(y + 4, limitedLast);
  _mm_storeu_ps(stored, limitedFirst);
  _mm_store_ss(stored + 4, limitedLast);
  ShiftMemorySse2(limitedFirst, limitedLast, m);
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

__attribute__((target("avx2"))) inline double HorizontalSumAvx2(__m256d v) {
  return HorizontalSumSse2(_mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1)));
}

// A tap row: the four taps a_(k+1)..a_(k+4) in one register, in double, of
// either form. Only the last row of the memory terms, `last` true, may
// reach past a36: those lanes are zero.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d TapRowAvx2(
    const SynthesisCoefficientSet* a, int k, bool last) {
  if (!last) return _mm256_cvtps_pd(_mm_loadu_ps(a->data() + 1 + k));
  const __m128i valid =
      _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(kSynthesisOrder - k));
  return _mm256_cvtps_pd(_mm_maskload_ps(a->data() + 1 + k, valid));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d TapRowAvx2(
    const WideSynthesisCoefficients* a, int k, bool) {
  return _mm256_loadu_pd(a->taps.data() + k);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline double TapMagnitudeAvx2(
    const SynthesisCoefficientSet* a) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d magnitude = _mm256_setzero_pd();
  for (int k = 0; k < kSynthesisOrder; k += 4) {
    magnitude = _mm256_add_pd(magnitude, _mm256_andnot_pd(sign, TapRowAvx2(a, k, false)));
  }
  return HorizontalSumAvx2(magnitude);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline double TapMagnitudeAvx2(
    const WideSynthesisCoefficients* a) {
  return a->magnitude;
}

template <typename Taps>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void MemoryPartsAvx2(
    const Taps* a, const float* memory, MemoryParts& parts) {
  constexpr int kTapRows = kSynthesisOrder / 4;  // 9; memory row r pairs with tap row r
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d m[kTapRows];
  __m256d largest = _mm256_setzero_pd();
#pragma GCC unroll 9
  for (int r = 0; r < kTapRows; ++r) {
    m[r] = _mm256_cvtps_pd(_mm_loadu_ps(memory + 4 * r));
    largest = _mm256_max_pd(largest, _mm256_andnot_pd(sign, m[r]));
  }
  // Output n pairs a_(n+1+j) with memory[j], in four partial sums. The five
  // outputs' sums advance row by row side by side, each from its first
  // product (the sign of a zero sum is left to the increasing-lag sum
  // anyway).
  __m256d sums[kVectorSize];
#pragma GCC unroll 5
  for (int n = 0; n < kVectorSize; ++n) sums[n] = _mm256_mul_pd(TapRowAvx2(a, n, false), m[0]);
#pragma GCC unroll 9
  for (int r = 1; r < kTapRows; ++r) {
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      const __m256d taps = TapRowAvx2(a, n + 4 * r, r + 1 == kTapRows && n > 0);
      sums[n] = _mm256_add_pd(sums[n], _mm256_mul_pd(taps, m[r]));
    }
  }
  // Lanes of outputs 0..3 side by side: [P0, P1, P2, P3].
  const __m256d h01 = _mm256_hadd_pd(sums[0], sums[1]);
  const __m256d h23 = _mm256_hadd_pd(sums[2], sums[3]);
  const __m256d p0123 =
      _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20), _mm256_permute2f128_pd(h01, h23, 0x31));
  _mm256_storeu_pd(parts.P, p0123);
  parts.P[4] = HorizontalSumAvx2(sums[4]);
  parts.coefficientMagnitude = TapMagnitudeAvx2(a);
  const __m128d big =
      _mm_max_pd(_mm256_castpd256_pd128(largest), _mm256_extractf128_pd(largest, 1));
  parts.memoryMagnitude = _mm_cvtsd_f64(_mm_max_sd(big, _mm_unpackhi_pd(big, big)));
}

template <typename Taps>
__attribute__((target("avx2"))) void ZeroInputAvx2(const Taps* a, const float* memory, float* q) {
  MemoryParts parts;
  MemoryPartsAvx2(a, memory, parts);
  FinishZeroInput(a, memory, parts, q);
}

// WidenSynthesisCoefficients four taps at a time, the magnitudes in the
// same four partial sums.
__attribute__((target("avx2"))) void WidenAvx2(const SynthesisCoefficientSet& a,
                                               WideSynthesisCoefficients& wide) {
  static_assert(sizeof wide.taps == (kSynthesisOrder + 4) * sizeof(double),
                "whole groups of four, then one of zeros");
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d magnitude = _mm256_setzero_pd();
  for (int i = 0; i < kSynthesisOrder; i += 4) {
    const __m256d taps = _mm256_cvtps_pd(_mm_loadu_ps(a.data() + 1 + i));
    _mm256_storeu_pd(wide.taps.data() + i, taps);
    magnitude = _mm256_add_pd(magnitude, _mm256_andnot_pd(sign, taps));
  }
  _mm256_storeu_pd(wide.taps.data() + kSynthesisOrder, _mm256_setzero_pd());
  wide.magnitude = AddMagnitudesAvx2(magnitude);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

void WidenPlain(const SynthesisCoefficientSet& a, WideSynthesisCoefficients& wide) {
  // Four partial sums of the magnitudes: the bound takes them in any order.
  double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
  for (int i = 0; i < kSynthesisOrder; i += 4) {
    for (int k = 0; k < 4; ++k) wide.taps[i + k] = a[i + k + 1];
    m0 += std::fabs(wide.taps[i]);
    m1 += std::fabs(wide.taps[i + 1]);
    m2 += std::fabs(wide.taps[i + 2]);
    m3 += std::fabs(wide.taps[i + 3]);
  }
  static_assert(kSynthesisOrder % 4 == 0, "whole groups of four");
  for (size_t i = kSynthesisOrder; i < wide.taps.size(); ++i) wide.taps[i] = 0.0;
  wide.magnitude = (m0 + m1) + (m2 + m3);
}

// The increasing-lag sum from either form: the plain form itself, or its
// order over the widened taps.
void ZeroInputInLagOrder(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                         float* q) {
  SynthesisZeroInputPlain(a, memory, q);
}
void ZeroInputInLagOrder(const WideSynthesisCoefficients& a, const SynthesisMemoryBuffer& memory,
                         float* q) {
  const WideSynthesisCoefficients* const taps = &a;
  const float* const past = memory.data();
  ZeroInputInLagOrderLanes<1>(&taps, &past, &q);
}

template <typename Taps>
[[gnu::always_inline]] inline void ZeroInputOf(const Taps& a, const SynthesisMemoryBuffer& memory,
                                               float* q) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return ZeroInputAvx2(&a, memory.data(), q);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return ZeroInputSse2(&a, memory.data(), q);
#endif
    default:
      return ZeroInputInLagOrder(a, memory, q);
  }
}

}  // namespace

void WidenSynthesisCoefficients(const SynthesisCoefficientSet& a, WideSynthesisCoefficients& wide) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return WidenAvx2(a, wide);
#endif
    default:
      return WidenPlain(a, wide);
  }
}

void SynthesisZeroInput(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                        float* q) {
  ZeroInputOf(a, memory, q);
}

void SynthesisZeroInput(const WideSynthesisCoefficients& a, const SynthesisMemoryBuffer& memory,
                        float* q) {
  ZeroInputOf(a, memory, q);
}

void StoreReconstruction(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                         SampleRing& history, int slot, float* y) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    // Five samples fill no wider register: AVX2 takes the SSE2 store.
    case InstructionSet::kAvx2:
    case InstructionSet::kSse2:
      return StoreReconstructionSse2(q, z, memory.data(), history.data() + slot, y);
#endif
    default:
      return StoreReconstructionPlain(q, z, memory, history, slot, y);
  }
}

}  // namespace quorvel
