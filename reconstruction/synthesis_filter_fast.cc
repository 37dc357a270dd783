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
#include "reconstruction/synthesis_filter_fast.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// The group forms run kLanesPerRegister streams side by side, so that the
// serial chains of their outputs overlap; each stream's operations keep
// their order. A block short of streams repeats its first stream and drops
// what the repeats compute.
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

// z[n] = e[n] - a_n z[0] - a_(n-1) z[1] - .. - a_1 z[n-1], in that order,
// for `Streams` streams side by side.
template <int Streams, typename Taps>
[[gnu::always_inline]] inline void ZeroStateLanes(const Taps* const* a, const float* const* e,
                                                  float* const* z) {
  for (int n = 0; n < kVectorSize; ++n) {
    double sum[Streams];
#pragma GCC unroll 4
    for (int l = 0; l < Streams; ++l) sum[l] = e[l][n];
    for (int j = n; j >= 1; --j) {
#pragma GCC unroll 4
      for (int l = 0; l < Streams; ++l) sum[l] -= Tap(a[l], j) * z[l][n - j];
    }
#pragma GCC unroll 4
    for (int l = 0; l < Streams; ++l) z[l][n] = static_cast<float>(sum[l]);
  }
}

// Stream pointers for one block of kLanesPerRegister: the block's own
// streams, then stream 0 again; outputs of the repeats go to `spare`.
template <typename Taps>
struct ParallelBlock {
  const Taps* a[kLanesPerRegister];
  const float* in[kLanesPerRegister];
  float* out[kLanesPerRegister];
  float spare[kLanesPerRegister][kVectorSize];

  ParallelBlock(const Taps* const* coefficients, const float* const* input, float* const* output,
                int available) {
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = l < available ? l : 0;
      a[l] = coefficients[s];
      in[l] = input[s];
      out[l] = l < available ? output[l] : spare[l];
    }
  }
};

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

// What the SSE2 and AVX2 kernels share: the reordered sum's check and the
// vector's own terms. A build without them has only the increasing-lag sum.

// Covers twice gamma_36 = 36u / (1 - 36u), u = 2^-53, for the two sums,
// plus one rounding when the interval's ends are formed, with room for the
// rounding of the bound itself.
constexpr double kReorderMargin = 1.0e-14;

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What the vectorised kernels hand over: the memory part of each output,
// P[n] = a_(n+1) memory[0] + .. + a36 memory[35-n], and the pieces of a
// bound on the magnitudes of all 36 terms of any output.
struct MemoryParts {
  double P[kVectorSize];
  double coefficientMagnitude;  // |a1| + .. + |a36|
  double memoryMagnitude;       // max |memory[0..35]|
};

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

// The same finish for blocks of kLanesPerRegister streams, one per lane:
// each lane's operations are those of FinishZeroInput. The blocks' chains
// are interleaved, so that the latency of one output's rounding is spent on
// the other blocks. Lanes past the streams repeat stream 0 of their block
// and are dropped; a stream whose check fails is summed again alone.
using LaneDoubles = PlainRowsOfFour::Wide;
using LaneFloats = PlainRowsOfFour::Narrow;
typedef int32_t LaneBits __attribute__((vector_size(4 * kLanesPerRegister)));
typedef int64_t LaneWords __attribute__((vector_size(8 * kLanesPerRegister)));

// The helpers take their vectors by reference: they are always inlined, and
// no vector crosses a function boundary.

// RoundsAlike in every lane: clears `exact` in the lanes where it fails.
[[gnu::always_inline]] inline void CheckLanes(const LaneDoubles& negated, const LaneDoubles& bound,
                                              LaneBits& exact) {
  const LaneFloats low = __builtin_convertvector(negated - bound, LaneFloats);
  const LaneFloats high = __builtin_convertvector(negated + bound, LaneFloats);
  LaneBits lowBits, highBits;
  std::memcpy(&lowBits, &low, sizeof lowBits);
  std::memcpy(&highBits, &high, sizeof highBits);
  const LaneFloats largestFinite = LaneFloats{} + std::numeric_limits<float>::max();
  exact &= (lowBits == highBits) & (low != 0.0f) & (low <= largestFinite) & (low >= -largestFinite);
}

// largest = max(largest, |q|), |q| by clearing the sign bit.
[[gnu::always_inline]] inline void KeepLarger(LaneDoubles& largest, const LaneDoubles& q) {
  LaneWords bits;
  std::memcpy(&bits, &q, sizeof bits);
  bits &= LaneWords{} + std::numeric_limits<int64_t>::max();
  LaneDoubles magnitude;
  std::memcpy(&magnitude, &bits, sizeof magnitude);
  largest = magnitude > largest ? magnitude : largest;
}

// What FinishZeroInput reads, one stream per lane.
struct LaneParts {
  LaneDoubles a1, a2, a3, a4;
  LaneDoubles P[kVectorSize];
  LaneDoubles coefficientMagnitude, memoryMagnitude;
};

template <typename Taps>
[[gnu::always_inline]] inline void GatherLaneParts(const Taps* const* a, const MemoryParts* parts,
                                                   int available, LaneParts& lanes) {
  for (int l = 0; l < kLanesPerRegister; ++l) {
    const int s = l < available ? l : 0;
    lanes.a1[l] = Tap(a[s], 1);
    lanes.a2[l] = Tap(a[s], 2);
    lanes.a3[l] = Tap(a[s], 3);
    lanes.a4[l] = Tap(a[s], 4);
    for (int n = 0; n < kVectorSize; ++n) lanes.P[n][l] = parts[s].P[n];
    lanes.coefficientMagnitude[l] = parts[s].coefficientMagnitude;
    lanes.memoryMagnitude[l] = parts[s].memoryMagnitude;
  }
}

// Entries 0..4 of four streams' vectors (in[l] for lane l) as five rows of
// lanes, and five rows back to the first `available` streams' vectors (and
// to a second table of them too, unless null).
[[maybe_unused]] inline void RowsOfFive(const float* const* in, __m128* rows) {
#pragma GCC unroll 4
  for (int l = 0; l < kLanesPerRegister; ++l) rows[l] = _mm_loadu_ps(in[l]);
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  rows[4] = _mm_setr_ps(in[0][4], in[1][4], in[2][4], in[3][4]);
}
inline void ColumnsOfFive(const __m128* rows, float* const* out, int available,
                          float* const* second = nullptr) {
  __m128 c0 = rows[0], c1 = rows[1], c2 = rows[2], c3 = rows[3];
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);  // c_l: entries 0..3 of lane l
  const __m128 columns[kLanesPerRegister] = {c0, c1, c2, c3};
  const __m128 last[kLanesPerRegister] = {
      rows[4], _mm_shuffle_ps(rows[4], rows[4], _MM_SHUFFLE(1, 1, 1, 1)),
      _mm_shuffle_ps(rows[4], rows[4], _MM_SHUFFLE(2, 2, 2, 2)),
      _mm_shuffle_ps(rows[4], rows[4], _MM_SHUFFLE(3, 3, 3, 3))};
#pragma GCC unroll 4
  for (int l = 0; l < kLanesPerRegister; ++l) {
    if (l >= available) break;
    _mm_storeu_ps(out[l], columns[l]);
    _mm_store_ss(out[l] + 4, last[l]);
    if (second == nullptr) continue;
    _mm_storeu_ps(second[l], columns[l]);
    _mm_store_ss(second[l] + 4, last[l]);
  }
}

// `value` rounded to single, as stored (`narrow`) and widened back for the
// next sums (`wide`), with the conversions of Rows.
[[gnu::always_inline]] inline void RoundToSingleKept(PlainRowsOfFour, const LaneDoubles& value,
                                                     __m128& narrow, LaneDoubles& wide) {
  const LaneFloats single = __builtin_convertvector(value, LaneFloats);
  std::memcpy(&narrow, &single, sizeof narrow);
  wide = __builtin_convertvector(single, LaneDoubles);
}
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
// Not forced inline: it is inlined once the finish is, into an AVX2 kernel.
__attribute__((target("avx2"))) inline void RoundToSingleKept(Avx2RowsOfFour,
                                                              const LaneDoubles& value,
                                                              __m128& narrow, LaneDoubles& wide) {
  narrow = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(value));
  wide = reinterpret_cast<LaneDoubles>(_mm256_cvtps_pd(narrow));
}
#endif

// Blocks blocks of lanes, block b for streams 4 b .. 4 b + 3 of the
// `count` given; Rows rounds to single. Returns bit s set for each stream s
// whose outputs must be summed again in increasing lag.
template <typename Rows, int Blocks>
[[gnu::always_inline]] inline uint32_t FinishZeroInputRows(const LaneParts* lanes, float* const* q,
                                                           int count) {
  LaneDoubles s[kVectorSize][Blocks], r[kVectorSize][Blocks];
  __m128 f[kVectorSize][Blocks];
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    s[0][b] = -lanes[b].P[0];
    RoundToSingleKept(Rows{}, s[0][b], f[0][b], r[0][b]);
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    s[1][b] = (-lanes[b].P[1]) - lanes[b].a1 * r[0][b];
    RoundToSingleKept(Rows{}, s[1][b], f[1][b], r[1][b]);
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    s[2][b] = ((-lanes[b].P[2]) - lanes[b].a2 * r[0][b]) - lanes[b].a1 * r[1][b];
    RoundToSingleKept(Rows{}, s[2][b], f[2][b], r[2][b]);
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    s[3][b] = (((-lanes[b].P[3]) - lanes[b].a3 * r[0][b]) - lanes[b].a2 * r[1][b]) -
              lanes[b].a1 * r[2][b];
    RoundToSingleKept(Rows{}, s[3][b], f[3][b], r[3][b]);
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    s[4][b] = ((((-lanes[b].P[4]) - lanes[b].a4 * r[0][b]) - lanes[b].a3 * r[1][b]) -
               lanes[b].a2 * r[2][b]) -
              lanes[b].a1 * r[3][b];
    RoundToSingleKept(Rows{}, s[4][b], f[4][b], r[4][b]);
  }

  uint32_t failed = 0;
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    const LaneDoubles scale = lanes[b].coefficientMagnitude * kReorderMargin;
    LaneDoubles largest = lanes[b].memoryMagnitude;
    LaneBits exact = LaneBits{} - 1;
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      CheckLanes(s[n][b], scale * largest, exact);
      if (n + 1 < kVectorSize) KeepLarger(largest, r[n][b]);
    }
    // Every lane's outputs are written; those of a failed lane are then
    // summed again.
    __m128 rows[kVectorSize];
    for (int n = 0; n < kVectorSize; ++n) rows[n] = f[n][b];
    const int available = count - kLanesPerRegister * b;
    ColumnsOfFive(rows, q + kLanesPerRegister * b, available);
    // A lane passed with all bits set: the sign bits, inverted, are the
    // failed lanes.
    __m128 passed;
    std::memcpy(&passed, &exact, sizeof passed);
    const int streams = available < kLanesPerRegister ? available : kLanesPerRegister;
    const uint32_t inexact =
        ~static_cast<uint32_t>(_mm_movemask_ps(passed)) & ((uint32_t{1} << streams) - 1);
    failed |= inexact << (kLanesPerRegister * b);
  }
  return failed;
}

template <typename Rows, int Blocks, typename Taps>
[[gnu::always_inline]] inline void FinishZeroInputLanes(const Taps* const* a,
                                                        const SynthesisMemoryBuffer* const* memory,
                                                        const LaneParts* lanes, float* const* q,
                                                        int count) {
  uint32_t failed = FinishZeroInputRows<Rows, Blocks>(lanes, q, count);
  while (failed != 0) {
    const int t = __builtin_ctz(failed);
    failed &= failed - 1;
    const float* past = memory[t]->data();
    ZeroInputInLagOrderLanes<1>(a + t, &past, q + t);
  }
}

// Two floats from `p`, widened to double.
inline __m128d LoadPairSse2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

inline double SumLanesSse2(__m128d v) {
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
  return SumLanesSse2(magnitude);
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
    double sum = SumLanesSse2(_mm_add_pd(even, odd));
    if (n & 1) sum += Tap(a, kSynthesisOrder) * memory[kSynthesisOrder - 1 - n];
    parts.P[n] = sum;
  }
  parts.coefficientMagnitude = TapMagnitudeSse2(a);
  parts.memoryMagnitude = _mm_cvtsd_f64(_mm_max_sd(largest, _mm_unpackhi_pd(largest, largest)));
}

template <typename Taps>
void ZeroInputSse2(const Taps* a, const float* memory, float* q) {
  MemoryParts parts;
  MemoryPartsSse2(a, memory, parts);
  FinishZeroInput(a, memory, parts, q);
}

void ZeroInputGroupSse2(const WideSynthesisCoefficients* const* a,
                        const SynthesisMemoryBuffer* const* memory, float* const* q, int count) {
  for (int first = 0; first < count; first += kLanesPerRegister) {
    const int available = count - first;
    MemoryParts parts[kLanesPerRegister];
    for (int l = 0; l < kLanesPerRegister && l < available; ++l) {
      MemoryPartsSse2(a[first + l], memory[first + l]->data(), parts[l]);
    }
    LaneParts lanes;
    GatherLaneParts(a + first, parts, available, lanes);
    FinishZeroInputLanes<PlainRowsOfFour, 1>(a + first, memory + first, &lanes, q + first,
                                             available);
  }
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

__attribute__((target("avx2"))) inline double SumLanesAvx2(__m256d v) {
  return SumLanesSse2(_mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1)));
}

// Taps a_(k+1)..a_(k+4) in double, of either form. Only the last block of
// the memory terms, `last` true, may reach past a36: those lanes are zero.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d TapBlockAvx2(
    const SynthesisCoefficientSet* a, int k, bool last) {
  if (!last) return _mm256_cvtps_pd(_mm_loadu_ps(a->data() + 1 + k));
  const __m128i valid =
      _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(kSynthesisOrder - k));
  return _mm256_cvtps_pd(_mm_maskload_ps(a->data() + 1 + k, valid));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d TapBlockAvx2(
    const WideSynthesisCoefficients* a, int k, bool) {
  return _mm256_loadu_pd(a->taps.data() + k);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline double TapMagnitudeAvx2(
    const SynthesisCoefficientSet* a) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d magnitude = _mm256_setzero_pd();
  for (int k = 0; k < kSynthesisOrder; k += 4) {
    magnitude = _mm256_add_pd(magnitude, _mm256_andnot_pd(sign, TapBlockAvx2(a, k, false)));
  }
  return SumLanesAvx2(magnitude);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline double TapMagnitudeAvx2(
    const WideSynthesisCoefficients* a) {
  return a->magnitude;
}

// The memory part of each output in four partial sums, sums[n], and the
// largest memory magnitude in four lanes.
template <typename Taps>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void MemorySumsAvx2(
    const Taps* a, const float* memory, __m256d* sums, __m256d& largest) {
  constexpr int kBlocks = kSynthesisOrder / 4;  // 9
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d m[kBlocks];
  largest = _mm256_setzero_pd();
#pragma GCC unroll 9
  for (int b = 0; b < kBlocks; ++b) {
    m[b] = _mm256_cvtps_pd(_mm_loadu_ps(memory + 4 * b));
    largest = _mm256_max_pd(largest, _mm256_andnot_pd(sign, m[b]));
  }
  // Output n pairs a_(n+1+j) with memory[j]. The five outputs' sums
  // advance block by block side by side, each from its first product (the
  // sign of a zero sum is left to the increasing-lag sum anyway).
#pragma GCC unroll 5
  for (int n = 0; n < kVectorSize; ++n) sums[n] = _mm256_mul_pd(TapBlockAvx2(a, n, false), m[0]);
#pragma GCC unroll 9
  for (int b = 1; b < kBlocks; ++b) {
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      const __m256d taps = TapBlockAvx2(a, n + 4 * b, b + 1 == kBlocks && n > 0);
      sums[n] = _mm256_add_pd(sums[n], _mm256_mul_pd(taps, m[b]));
    }
  }
}

template <typename Taps>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void MemoryPartsAvx2(
    const Taps* a, const float* memory, MemoryParts& parts) {
  __m256d sums[kVectorSize];
  __m256d largest;
  MemorySumsAvx2(a, memory, sums, largest);
  // Lanes of outputs 0..3 side by side: [P0, P1, P2, P3].
  const __m256d h01 = _mm256_hadd_pd(sums[0], sums[1]);
  const __m256d h23 = _mm256_hadd_pd(sums[2], sums[3]);
  const __m256d p0123 =
      _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20), _mm256_permute2f128_pd(h01, h23, 0x31));
  _mm256_storeu_pd(parts.P, p0123);
  parts.P[4] = SumLanesAvx2(sums[4]);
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

// Four vectors' lanes summed (or their maximum taken) into one lane each:
// lane l of the result from x[l].
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d AddAcross(const __m256d* x) {
  const __m256d h01 = _mm256_hadd_pd(x[0], x[1]);
  const __m256d h23 = _mm256_hadd_pd(x[2], x[3]);
  return _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20),
                       _mm256_permute2f128_pd(h01, h23, 0x31));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d MaxAcross(const __m256d* x) {
  const __m256d m01 = _mm256_max_pd(_mm256_unpacklo_pd(x[0], x[1]), _mm256_unpackhi_pd(x[0], x[1]));
  const __m256d m23 = _mm256_max_pd(_mm256_unpacklo_pd(x[2], x[3]), _mm256_unpackhi_pd(x[2], x[3]));
  return _mm256_max_pd(_mm256_permute2f128_pd(m01, m23, 0x20),
                       _mm256_permute2f128_pd(m01, m23, 0x31));
}

// a1..a4 of one stream in double, of either form.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d FirstTapsAvx2(
    const SynthesisCoefficientSet* a) {
  return _mm256_cvtps_pd(_mm_loadu_ps(a->data() + 1));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d FirstTapsAvx2(
    const WideSynthesisCoefficients* a) {
  return _mm256_loadu_pd(a->taps.data());
}

// Four streams' a1..a4 (taps[l] of stream l) into lanes: a_i[l].
template <typename Row>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void TransposeFirstTaps(
    const __m256d* taps, Row& a1, Row& a2, Row& a3, Row& a4) {
  const __m256d t01lo = _mm256_unpacklo_pd(taps[0], taps[1]);  // a1, a1', a3, a3'
  const __m256d t01hi = _mm256_unpackhi_pd(taps[0], taps[1]);  // a2, a2', a4, a4'
  const __m256d t23lo = _mm256_unpacklo_pd(taps[2], taps[3]);
  const __m256d t23hi = _mm256_unpackhi_pd(taps[2], taps[3]);
  a1 = reinterpret_cast<Row>(_mm256_permute2f128_pd(t01lo, t23lo, 0x20));
  a2 = reinterpret_cast<Row>(_mm256_permute2f128_pd(t01hi, t23hi, 0x20));
  a3 = reinterpret_cast<Row>(_mm256_permute2f128_pd(t01lo, t23lo, 0x31));
  a4 = reinterpret_cast<Row>(_mm256_permute2f128_pd(t01hi, t23hi, 0x31));
}

// Up to kGroupBlocks blocks of four streams, one stream per lane: each
// stream's partial sums are added across into its lane, its a1..a4
// transposed into theirs; then the blocks finish together.
constexpr int kGroupBlocks = 4;

// step(first, available) for the streams first .. first + available - 1 of
// each run of kGroupBlocks blocks.
template <typename Step>
inline void ForEachBlockGroup(int count, Step step) {
  constexpr int kStreams = kGroupBlocks * kLanesPerRegister;
  for (int first = 0; first < count; first += kStreams) {
    step(first, count - first < kStreams ? count - first : kStreams);
  }
}

__attribute__((target("avx2"))) void ZeroInputGroupAvx2(const WideSynthesisCoefficients* const* a,
                                                        const SynthesisMemoryBuffer* const* memory,
                                                        float* const* q, int count) {
  static_assert(kLanesPerRegister == 4, "one stream per lane of a register");
  const int blocks = (count + kLanesPerRegister - 1) / kLanesPerRegister;
  LaneParts lanes[kGroupBlocks];
  for (int b = 0; b < blocks; ++b) {
    const int first = kLanesPerRegister * b;
    const int available = count - first;
    __m256d sums[kVectorSize][kLanesPerRegister];
    __m256d largest[kLanesPerRegister];
    __m256d taps[kLanesPerRegister];
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = first + (l < available ? l : 0);
      __m256d own[kVectorSize];
      MemorySumsAvx2(a[s], memory[s]->data(), own, largest[l]);
      for (int n = 0; n < kVectorSize; ++n) sums[n][l] = own[n];
      taps[l] = FirstTapsAvx2(a[s]);
      lanes[b].coefficientMagnitude[l] = a[s]->magnitude;
    }
    for (int n = 0; n < kVectorSize; ++n) lanes[b].P[n] = AddAcross(sums[n]);
    lanes[b].memoryMagnitude = MaxAcross(largest);
    TransposeFirstTaps(taps, lanes[b].a1, lanes[b].a2, lanes[b].a3, lanes[b].a4);
  }
  switch (blocks) {
    case 1:
      return FinishZeroInputLanes<Avx2RowsOfFour, 1>(a, memory, lanes, q, count);
    case 2:
      return FinishZeroInputLanes<Avx2RowsOfFour, 2>(a, memory, lanes, q, count);
    case 3:
      return FinishZeroInputLanes<Avx2RowsOfFour, 3>(a, memory, lanes, q, count);
    default:
      return FinishZeroInputLanes<Avx2RowsOfFour, kGroupBlocks>(a, memory, lanes, q, count);
  }
}

// The zero-state chain of Blocks blocks of four streams, one stream per
// lane, each lane's operations those of ZeroStateLanes, the blocks' chains
// interleaved: x[n][b] holds e_n widened and leaves with z_n unrounded
// (n >= 1; x[0] is z0 = e0 exactly), z[n][b] gets z_n in single.
template <int Blocks>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ZeroStateChainAvx2(
    const __m256d* a1, const __m256d* a2, const __m256d* a3, const __m256d* a4,
    __m256d (*x)[Blocks], __m128 (*z)[Blocks]) {
  __m256d r[kVectorSize - 1][Blocks];
  // Each later sum subtracts the newest output last.
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    r[0][b] = x[0][b];
    x[1][b] = _mm256_sub_pd(x[1][b], _mm256_mul_pd(a1[b], r[0][b]));
    r[1][b] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x[1][b]));
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    x[2][b] = _mm256_sub_pd(_mm256_sub_pd(x[2][b], _mm256_mul_pd(a2[b], r[0][b])),
                            _mm256_mul_pd(a1[b], r[1][b]));
    r[2][b] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x[2][b]));
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    x[3][b] = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x[3][b], _mm256_mul_pd(a3[b], r[0][b])),
                                          _mm256_mul_pd(a2[b], r[1][b])),
                            _mm256_mul_pd(a1[b], r[2][b]));
    r[3][b] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x[3][b]));
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    x[4][b] = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x[4][b], _mm256_mul_pd(a4[b], r[0][b])),
                                    _mm256_mul_pd(a3[b], r[1][b])),
                      _mm256_mul_pd(a2[b], r[2][b])),
        _mm256_mul_pd(a1[b], r[3][b]));
  }
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) z[n][b] = _mm256_cvtpd_ps(x[n][b]);
  }
}

// The zero-state response of up to kGroupBlocks blocks of four streams.
template <int Blocks, typename Taps>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ZeroStateBlocksAvx2(
    const Taps* const* a, const float* const* e, float* const* z, int count) {
  __m256d a1[Blocks], a2[Blocks], a3[Blocks], a4[Blocks];
  __m256d x[kVectorSize][Blocks];
  __m128 out[kVectorSize][Blocks];
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    const int first = kLanesPerRegister * b;
    const int available = count - first;
    __m256d taps[kLanesPerRegister];
    const float* in[kLanesPerRegister];
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = first + (l < available ? l : 0);
      taps[l] = FirstTapsAvx2(a[s]);
      in[l] = e[s];
    }
    TransposeFirstTaps(taps, a1[b], a2[b], a3[b], a4[b]);
    __m128 rows[kVectorSize];
    RowsOfFive(in, rows);
    for (int n = 0; n < kVectorSize; ++n) x[n][b] = _mm256_cvtps_pd(rows[n]);
  }
  ZeroStateChainAvx2<Blocks>(a1, a2, a3, a4, x, out);
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    __m128 rows[kVectorSize];
    for (int n = 0; n < kVectorSize; ++n) rows[n] = out[n][b];
    ColumnsOfFive(rows, z + kLanesPerRegister * b, count - kLanesPerRegister * b);
  }
}

template <typename Taps>
__attribute__((target("avx2"))) void ZeroStateGroupAvx2(const Taps* const* a, const float* const* e,
                                                        float* const* z, int count) {
  switch ((count + kLanesPerRegister - 1) / kLanesPerRegister) {
    case 1:
      return ZeroStateBlocksAvx2<1>(a, e, z, count);
    case 2:
      return ZeroStateBlocksAvx2<2>(a, e, z, count);
    case 3:
      return ZeroStateBlocksAvx2<3>(a, e, z, count);
    default:
      return ZeroStateBlocksAvx2<kGroupBlocks>(a, e, z, count);
  }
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
  const __m128d low = _mm256_castpd256_pd128(magnitude);
  const __m128d high = _mm256_extractf128_pd(magnitude, 1);
  // (m0 + m1) + (m2 + m3), as the plain loop adds them.
  const __m128d pairs = _mm_add_pd(_mm_unpacklo_pd(low, high), _mm_unpackhi_pd(low, high));
  wide.magnitude = _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
}

// The lanes' memory of stream l of block `block`, newest first, as the
// increasing-lag sum reads it.
void PastOfLane(const SynthesisLanes& lanes, int block, int l, float* past) {
  const double(*newest)[kLanesPerRegister] = lanes.outputs[block] + lanes.position;
  for (int j = 0; j < kSynthesisOrder; ++j) past[j] = static_cast<float>(newest[j][l]);
}

// The zero-input response of the streams in lanes. Tap by tap: a_(t+1)
// pairs with memory[t - n] for output n, so each tap row and each memory
// row is loaded once, the newest five memory rows held as they slide. The
// bound takes the peaks of the eight vectors that the 36 rows lie in.
template <int Blocks>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ZeroInputLanesAvx2(
    const SynthesisLanes& lanes, const SynthesisCoefficientSet* const* a, float* const* q,
    int count) {
  const int position = lanes.position;
  const int vector = position / kVectorSize;
  LaneParts parts[Blocks];
  for (int b = 0; b < Blocks; ++b) {
    const double* memory = lanes.outputs[b][position];
    const double* taps = lanes.taps[b][0];
    __m256d sums[kVectorSize];
    __m256d window[kVectorSize];  // window[k] = memory[t - k]
#pragma GCC unroll 36
    for (int t = 0; t < kSynthesisOrder; ++t) {
#pragma GCC unroll 4
      for (int k = kVectorSize - 1; k > 0; --k) {
        if (t >= k) window[k] = window[k - 1];
      }
      window[0] = _mm256_load_pd(memory + kLanesPerRegister * t);
      __m256d tap = _mm256_load_pd(taps + kLanesPerRegister * t);
      // Each row once into a register: left to itself, the compiler sums
      // one output at a time and loads every row again for each.
      asm volatile("" : "+x"(window[0]), "+x"(tap));
#pragma GCC unroll 5
      for (int n = 0; n < kVectorSize; ++n) {
        if (n > t) continue;
        const __m256d product = _mm256_mul_pd(tap, window[n]);
        sums[n] = t == n ? product : _mm256_add_pd(sums[n], product);
      }
      if (t >= kVectorSize - 1) {
        asm volatile(""
                     : "+x"(sums[0]), "+x"(sums[1]), "+x"(sums[2]), "+x"(sums[3]), "+x"(sums[4]));
      }
    }
    for (int n = 0; n < kVectorSize; ++n) {
      parts[b].P[n] = reinterpret_cast<LaneDoubles>(sums[n]);
    }
    parts[b].a1 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps));
    parts[b].a2 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps + kLanesPerRegister));
    parts[b].a3 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps + 2 * kLanesPerRegister));
    parts[b].a4 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps + 3 * kLanesPerRegister));
    parts[b].coefficientMagnitude =
        reinterpret_cast<LaneDoubles>(_mm256_load_pd(lanes.magnitude[b]));
    const int32_t(*peaks)[kLanesPerRegister] = lanes.peaks[b] + vector;
    __m128i peak = _mm_load_si128(reinterpret_cast<const __m128i*>(peaks[0]));
#pragma GCC unroll 7
    for (int v = 1; v < kSynthesisRingVectors - 1; ++v) {
      peak = _mm_max_epi32(peak, _mm_load_si128(reinterpret_cast<const __m128i*>(peaks[v])));
    }
    parts[b].memoryMagnitude =
        reinterpret_cast<LaneDoubles>(_mm256_cvtps_pd(_mm_castsi128_ps(peak)));
  }
  uint32_t failed = FinishZeroInputRows<Avx2RowsOfFour, Blocks>(parts, q, count);
  while (failed != 0) {
    const int t = __builtin_ctz(failed);
    failed &= failed - 1;
    float past[kSynthesisOrder];
    PastOfLane(lanes, t / kLanesPerRegister, t % kLanesPerRegister, past);
    const float* memory = past;
    ZeroInputInLagOrderLanes<1>(a + t, &memory, q + t);
  }
}

__attribute__((target("avx2"))) void ZeroInputInLanesAvx2(const SynthesisLanes& lanes,
                                                          const SynthesisCoefficientSet* const* a,
                                                          float* const* q, int count) {
  static_assert(kLanesPerRegister == kLanesPerRegister && kSynthesisBlocks == kGroupBlocks,
                "the lanes are the finishing chain's");
  switch ((count + kLanesPerRegister - 1) / kLanesPerRegister) {
    case 1:
      return ZeroInputLanesAvx2<1>(lanes, a, q, count);
    case 2:
      return ZeroInputLanesAvx2<2>(lanes, a, q, count);
    case 3:
      return ZeroInputLanesAvx2<3>(lanes, a, q, count);
    default:
      return ZeroInputLanesAvx2<kSynthesisBlocks>(lanes, a, q, count);
  }
}

// The zero-state response, y = q + z limited, and the store of the streams
// in lanes: y goes to each stream's y and SampleHistory, and as the five
// rows before the newest, with their peak, into the lanes.
template <int Blocks>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ReconstructLanesAvx2(
    SynthesisLanes& lanes, const float* const* q, const float* const* e, float* const* z,
    SampleRing* const* history, const int* slot, float* const* y, int count) {
  // The rows below the newest, in the lower copy (the upper one is the
  // same rows kSynthesisRing on): y4 first.
  const int newest = lanes.position == 0 ? kSynthesisRing : lanes.position;
  const int row = newest - kVectorSize;
  // LimitSample four samples at a time, as StoreReconstruction.
  const __m128 low = _mm_set1_ps(-kSampleLimit);
  const __m128 high = _mm_set1_ps(kSampleLimit);
  const __m128i magnitudeBits = _mm_set1_epi32(0x7fffffff);
  // Block by block: the next block's chain runs while this one is stored.
#pragma GCC unroll 4
  for (int b = 0; b < Blocks; ++b) {
    const int first = kLanesPerRegister * b;
    const int available = count - first;
    const float* excitation[kLanesPerRegister];
    const float* past[kLanesPerRegister];
    float* stored[kLanesPerRegister];
#pragma GCC unroll 4
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = first + (l < available ? l : 0);
      excitation[l] = e[s];
      past[l] = q[s];
      stored[l] = history[s]->data() + slot[s];
    }
    const double* taps = lanes.taps[b][0];
    const __m256d a1 = _mm256_load_pd(taps);
    const __m256d a2 = _mm256_load_pd(taps + kLanesPerRegister);
    const __m256d a3 = _mm256_load_pd(taps + 2 * kLanesPerRegister);
    const __m256d a4 = _mm256_load_pd(taps + 3 * kLanesPerRegister);
    __m128 rows[kVectorSize];
    RowsOfFive(excitation, rows);
    __m256d x[kVectorSize][1];
    __m128 zero[kVectorSize][1];
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) x[n][0] = _mm256_cvtps_pd(rows[n]);
    ZeroStateChainAvx2<1>(&a1, &a2, &a3, &a4, x, zero);

    __m128 out[kVectorSize];
    RowsOfFive(past, rows);
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      out[n] = _mm_min_ps(high, _mm_max_ps(low, _mm_add_ps(rows[n], zero[n][0])));
      rows[n] = zero[n][0];
    }
    if (z != nullptr) ColumnsOfFive(rows, z + first, available);
    ColumnsOfFive(out, y + first, available, stored);
    double(*outputs)[kLanesPerRegister] = lanes.outputs[b] + row;
    __m128i peak = _mm_and_si128(_mm_castps_si128(out[0]), magnitudeBits);
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      const __m256d wide = _mm256_cvtps_pd(out[n]);
      _mm256_store_pd(outputs[kVectorSize - 1 - n], wide);
      _mm256_store_pd(outputs[kVectorSize - 1 - n + kSynthesisRing], wide);
      if (n > 0) peak = _mm_max_epi32(peak, _mm_and_si128(_mm_castps_si128(out[n]), magnitudeBits));
    }
    int32_t(*peaks)[kLanesPerRegister] = lanes.peaks[b] + row / kVectorSize;
    _mm_store_si128(reinterpret_cast<__m128i*>(peaks[0]), peak);
    _mm_store_si128(reinterpret_cast<__m128i*>(peaks[kSynthesisRingVectors]), peak);
  }
  lanes.position = row;
}

__attribute__((target("avx2"))) void ReconstructInLanesAvx2(
    SynthesisLanes& lanes, const float* const* q, const float* const* e, float* const* z,
    SampleRing* const* history, const int* slot, float* const* y, int count) {
  switch ((count + kLanesPerRegister - 1) / kLanesPerRegister) {
    case 1:
      return ReconstructLanesAvx2<1>(lanes, q, e, z, history, slot, y, count);
    case 2:
      return ReconstructLanesAvx2<2>(lanes, q, e, z, history, slot, y, count);
    case 3:
      return ReconstructLanesAvx2<3>(lanes, q, e, z, history, slot, y, count);
    default:
      return ReconstructLanesAvx2<kSynthesisBlocks>(lanes, q, e, z, history, slot, y, count);
  }
}

// The coefficients of the streams of block b into whole rows, four taps of
// four streams at a time (lanes past the streams repeat the block's first),
// the magnitudes in the partial sums of WidenAvx2.
__attribute__((target("avx2"))) void EnterBlockCoefficientsAvx2(
    const SynthesisCoefficientSet* const* a, int b, int count, SynthesisLanes& lanes) {
  const int first = kLanesPerRegister * b;
  const float* taps[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) {
    taps[l] = a[first + (first + l < count ? l : 0)]->data() + 1;
  }
  double(*rows)[kLanesPerRegister] = lanes.taps[b];
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d magnitude[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                          _mm256_setzero_pd()};
  for (int i = 0; i < kSynthesisOrder; i += 4) {
    __m256d four[kLanesPerRegister];
#pragma GCC unroll 4
    for (int l = 0; l < kLanesPerRegister; ++l)
      four[l] = _mm256_cvtps_pd(_mm_loadu_ps(taps[l] + i));
    __m256d row[4];
    TransposeFirstTaps(four, row[0], row[1], row[2], row[3]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      _mm256_store_pd(rows[i + k], row[k]);
      magnitude[k] = _mm256_add_pd(magnitude[k], _mm256_andnot_pd(sign, row[k]));
    }
  }
  _mm256_store_pd(lanes.magnitude[b], _mm256_add_pd(_mm256_add_pd(magnitude[0], magnitude[1]),
                                                    _mm256_add_pd(magnitude[2], magnitude[3])));
}

// Stream s's coefficients into its lane, four taps at a time, the
// magnitudes in the partial sums of WidenAvx2.
__attribute__((target("avx2"))) void EnterCoefficientsAvx2(const SynthesisCoefficientSet& a, int s,
                                                           SynthesisLanes& lanes) {
  double(*taps)[kLanesPerRegister] = lanes.taps[s / kLanesPerRegister];
  double* column = &taps[0][s % kLanesPerRegister];
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d magnitude = _mm256_setzero_pd();
  for (int i = 0; i < kSynthesisOrder; i += 4) {
    const __m256d four = _mm256_cvtps_pd(_mm_loadu_ps(a.data() + 1 + i));
    const __m128d low = _mm256_castpd256_pd128(four);
    const __m128d high = _mm256_extractf128_pd(four, 1);
    _mm_storel_pd(column + kLanesPerRegister * i, low);
    _mm_storeh_pd(column + kLanesPerRegister * (i + 1), low);
    _mm_storel_pd(column + kLanesPerRegister * (i + 2), high);
    _mm_storeh_pd(column + kLanesPerRegister * (i + 3), high);
    magnitude = _mm256_add_pd(magnitude, _mm256_andnot_pd(sign, four));
  }
  const __m128d low = _mm256_castpd256_pd128(magnitude);
  const __m128d high = _mm256_extractf128_pd(magnitude, 1);
  const __m128d pairs = _mm_add_pd(_mm_unpacklo_pd(low, high), _mm_unpackhi_pd(low, high));
  lanes.magnitude[s / kLanesPerRegister][s % kLanesPerRegister] =
      _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
}

// The rows run newest first from `position`. A group enters its memories
// in the upper copy, rows kSynthesisRing on, and then writes every vector
// below the newest in both copies: the rows of every later memory are
// then the same in both wherever a read reaches. The memories of block b's
// streams enter five entries at a time as four streams' rows, each
// vector's peak taken from its rows (lanes past the streams repeat the
// block's first); the ring's last vector holds only the oldest entry.
__attribute__((target("avx2"))) void EnterBlockMemoryAvx2(
    const SynthesisMemoryBuffer* const* memory, int b, int count, SynthesisLanes& lanes) {
  static_assert(kVectorSize + kSynthesisOrder == (kSynthesisRingVectors - 1) * kVectorSize + 1,
                "whole vectors, then the oldest entry alone");
  const int first = kLanesPerRegister * b;
  const float* in[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) {
    in[l] = memory[first + (first + l < count ? l : 0)]->data();
  }
  double(*outputs)[kLanesPerRegister] = lanes.outputs[b] + kSynthesisRing;
  int32_t(*peaks)[kLanesPerRegister] = lanes.peaks[b] + kSynthesisRingVectors;
  const __m128i magnitudeBits = _mm_set1_epi32(0x7fffffff);
  for (int v = 0; v + 1 < kSynthesisRingVectors; ++v) {
    const float* vector[kLanesPerRegister];
#pragma GCC unroll 4
    for (int l = 0; l < kLanesPerRegister; ++l) vector[l] = in[l] + kVectorSize * v;
    __m128 rows[kVectorSize];
    RowsOfFive(vector, rows);
    __m128i peak = _mm_and_si128(_mm_castps_si128(rows[0]), magnitudeBits);
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      _mm256_store_pd(outputs[kVectorSize * v + k], _mm256_cvtps_pd(rows[k]));
      if (k > 0)
        peak = _mm_max_epi32(peak, _mm_and_si128(_mm_castps_si128(rows[k]), magnitudeBits));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(peaks[v]), peak);
  }
  constexpr int kOldest = kVectorSize + kSynthesisOrder - 1;
  const __m128 oldest = _mm_setr_ps(in[0][kOldest], in[1][kOldest], in[2][kOldest], in[3][kOldest]);
  _mm256_store_pd(outputs[kOldest], _mm256_cvtps_pd(oldest));
  _mm_store_si128(reinterpret_cast<__m128i*>(peaks[kSynthesisRingVectors - 1]),
                  _mm_and_si128(_mm_castps_si128(oldest), magnitudeBits));
  lanes.position = kSynthesisRing;
}

// The rows from the newest back into the memories of block b's streams,
// rounded to single (every row holds a single value widened), five rows at
// a time as four streams' entries.
__attribute__((target("avx2"))) void LeaveBlockMemoryAvx2(const SynthesisLanes& lanes, int b,
                                                          int count,
                                                          SynthesisMemoryBuffer* const* memory) {
  const int first = kLanesPerRegister * b;
  const int available = count - first;
  float* out[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) {
    out[l] = memory[first + (l < available ? l : 0)]->data();
  }
  const double(*rows)[kLanesPerRegister] = lanes.outputs[b] + lanes.position;
  for (int v = 0; v + 1 < kSynthesisRingVectors; ++v) {
    __m128 narrow[kVectorSize];
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      narrow[k] = _mm256_cvtpd_ps(_mm256_load_pd(rows[kVectorSize * v + k]));
    }
    float* vector[kLanesPerRegister];
#pragma GCC unroll 4
    for (int l = 0; l < kLanesPerRegister; ++l) vector[l] = out[l] + kVectorSize * v;
    ColumnsOfFive(narrow, vector, available);
  }
  constexpr int kOldest = kVectorSize + kSynthesisOrder - 1;
  for (int l = 0; l < kLanesPerRegister && l < available; ++l) {
    out[l][kOldest] = static_cast<float>(rows[kOldest][l]);
  }
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

// The memory moves on by one vector (as in StoreReconstructionPlain) in
// whole aligned groups of four, the groups in which the
// next zero-input response reads the memory back: each of those reads then
// finds one earlier write that holds all of it. Ten groups and the oldest
// entry; the first two groups take the vector's five outputs.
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

#endif  // QUORVEL_HAVE_SSE2_KERNELS

}  // namespace

namespace {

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
      return SynthesisZeroInputPlain(a, memory, q);
  }
}

void SynthesisZeroInput(const WideSynthesisCoefficients& a, const SynthesisMemoryBuffer& memory,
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
    default: {
      const WideSynthesisCoefficients* const taps = &a;
      const float* const past = memory.data();
      return ZeroInputInLagOrderLanes<1>(&taps, &past, &q);
    }
  }
}

void SynthesisZeroInput(const WideSynthesisCoefficients* const* a,
                        const SynthesisMemoryBuffer* const* memory, float* const* q, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return ForEachBlockGroup(count, [&](int first, int available) {
        ZeroInputGroupAvx2(a + first, memory + first, q + first, available);
      });
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return ZeroInputGroupSse2(a, memory, q, count);
#endif
    default:
      break;
  }
  for (int first = 0; first < count; first += kLanesPerRegister) {
    const int available = count - first < kLanesPerRegister ? count - first : kLanesPerRegister;
    const float* past[kLanesPerRegister];
    for (int l = 0; l < available; ++l) past[l] = memory[first + l]->data();
    ParallelBlock<WideSynthesisCoefficients> block(a + first, past, q + first, available);
    ZeroInputInLagOrderLanes<kLanesPerRegister>(block.a, block.in, block.out);
  }
}

namespace {

template <typename Taps>
void ZeroStateOf(const Taps* const* a, const float* const* e, float* const* z, int count) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  // One block alone has no other chains to hide its latency behind: there
  // the streams' plain chains side by side are as fast.
  if (count > kLanesPerRegister && ActiveInstructionSet() == InstructionSet::kAvx2) {
    return ForEachBlockGroup(count, [&](int first, int available) {
      ZeroStateGroupAvx2(a + first, e + first, z + first, available);
    });
  }
#endif
  for (int first = 0; first < count; first += kLanesPerRegister) {
    ParallelBlock<Taps> block(a + first, e + first, z + first, count - first);
    ZeroStateLanes<kLanesPerRegister>(block.a, block.in, block.out);
  }
}

}  // namespace

void SynthesisZeroState(const SynthesisCoefficientSet* const* a, const float* const* e,
                        float* const* z, int count) {
  ZeroStateOf(a, e, z, count);
}

void SynthesisZeroState(const WideSynthesisCoefficients* const* a, const float* const* e,
                        float* const* z, int count) {
  ZeroStateOf(a, e, z, count);
}

void StoreReconstruction(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                         SampleRing& history, int slot, float* y) {
  SynthesisMemoryBuffer* const memoryOf[] = {&memory};
  SampleRing* const historyOf[] = {&history};
  StoreReconstruction(&q, &z, memoryOf, historyOf, &slot, &y, 1);
}

void StoreReconstruction(const float* const* q, const float* const* z,
                         SynthesisMemoryBuffer* const* memory, SampleRing* const* history,
                         const int* slot, float* const* y, int count) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
  if (ActiveInstructionSet() != InstructionSet::kScalar) {
    // LimitSample four samples at a time: max(-limit, v) keeps v unless it
    // is below -limit (NaN and -0 included), min(limit, .) likewise above.
    const __m128 low = _mm_set1_ps(-kSampleLimit);
    const __m128 high = _mm_set1_ps(kSampleLimit);
    for (int s = 0; s < count; ++s) {
      float* const out = y[s];
      float* const stored = history[s]->data() + slot[s];
      float* const m = memory[s]->data();
      const __m128 first = _mm_add_ps(_mm_loadu_ps(q[s]), _mm_loadu_ps(z[s]));
      const __m128 last = _mm_add_ss(_mm_load_ss(q[s] + 4), _mm_load_ss(z[s] + 4));
      const __m128 limitedFirst = _mm_min_ps(high, _mm_max_ps(low, first));
      const __m128 limitedLast = _mm_min_ss(high, _mm_max_ss(low, last));
      _mm_storeu_ps(out, limitedFirst);
      _mm_store_ss(out + 4, limitedLast);
      _mm_storeu_ps(stored, limitedFirst);
      _mm_store_ss(stored + 4, limitedLast);
      ShiftMemorySse2(limitedFirst, limitedLast, m);
    }
    return;
  }
#endif
  for (int s = 0; s < count; ++s) {
    StoreReconstructionPlain(q[s], z[s], *memory[s], *history[s], slot[s], y[s]);
  }
}

bool KeepsSynthesisLanes() {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  return ActiveInstructionSet() == InstructionSet::kAvx2;
#else
  return false;
#endif
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

void EnterSynthesisCoefficients(const SynthesisCoefficientSet* const* a, uint32_t streams,
                                int count, SynthesisLanes& lanes) {
  for (int first = 0; first < count; first += kLanesPerRegister) {
    const int available = count - first < kLanesPerRegister ? count - first : kLanesPerRegister;
    const uint32_t block = streams >> first & ((uint32_t{1} << available) - 1);
    if (block == 0) continue;
    if (block == (uint32_t{1} << available) - 1) {
      EnterBlockCoefficientsAvx2(a, first / kLanesPerRegister, count, lanes);
      continue;
    }
    for (int l = 0; l < available; ++l) {
      if (block >> l & 1) EnterCoefficientsAvx2(*a[first + l], first + l, lanes);
    }
  }
}

void EnterSynthesisBlock(const SynthesisCoefficientSet* const* a,
                         const SynthesisMemoryBuffer* const* memory, int b, int count,
                         SynthesisLanes& lanes) {
  EnterBlockCoefficientsAvx2(a, b, count, lanes);
  EnterBlockMemoryAvx2(memory, b, count, lanes);
}

void LeaveSynthesisBlock(const SynthesisLanes& lanes, int b, int count,
                         SynthesisMemoryBuffer* const* memory) {
  LeaveBlockMemoryAvx2(lanes, b, count, memory);
}

void SynthesisZeroInput(const SynthesisLanes& lanes, const SynthesisCoefficientSet* const* a,
                        float* const* q, int count) {
  ZeroInputInLanesAvx2(lanes, a, q, count);
}

void Reconstruct(SynthesisLanes& lanes, const float* const* q, const float* const* e,
                 float* const* z, SampleRing* const* history, const int* slot, float* const* y,
                 int count) {
  ReconstructInLanesAvx2(lanes, q, e, z, history, slot, y, count);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace quorvel
