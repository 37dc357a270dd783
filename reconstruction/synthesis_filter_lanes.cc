// The group forms of the synthesis filter. The design, which every kernel
// below follows:
// - kLanesPerRegister streams run side by side, one to a lane, each
//   stream's operations in the order of its one-stream forms
//   (synthesis_filter.cc, synthesis_filter_fast.cc) and with their roundings,
//   so that the values are the same; only where a value sits differs. A
//   stream whose zero-input check fails is summed again alone in
//   increasing lag.
// - Up to kQuadsPerGroup such quads run together on AVX2, their chains
//   interleaved: each output waits on the rounding of the one before, and
//   the other quads' independent chains fill that wait.
// - A quad short of streams repeats its first stream and drops what the
//   repeats compute.
// - On AVX2 a group keeps its filters in lanes (SynthesisLanes) for its
//   whole life; on the other sets the group forms read each stream's filter
//   through the group's tables.
#include "reconstruction/synthesis_filter_lanes.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"
#include "reconstruction/synthesis_filter_kernels.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

using namespace synthesis_kernels;

// The stream whose values lane l of quad `quad` computes, of the `count`
// given.
inline int StreamOfLane(int quad, int l, int count) {
  const int first = kLanesPerRegister * quad;
  return first + (first + l < count ? l : 0);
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

// Stream pointers for the quad of streams 0 .. kLanesPerRegister - 1 of
// the `count` given; outputs of the repeats go to `spare`.
template <typename Taps>
struct Quad {
  const Taps* a[kLanesPerRegister];
  const float* in[kLanesPerRegister];
  float* out[kLanesPerRegister];
  float spare[kLanesPerRegister][kVectorSize];

  Quad(const Taps* const* coefficients, const float* const* input, float* const* output,
       int count) {
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = StreamOfLane(0, l, count);
      a[l] = coefficients[s];
      in[l] = input[s];
      out[l] = l < count ? output[l] : spare[l];
    }
  }
};

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

using LaneDoubles = PlainRowsOfFour::Wide;
using LaneFloats = PlainRowsOfFour::Narrow;
typedef int32_t LaneBits __attribute__((vector_size(4 * kLanesPerRegister)));
typedef int64_t LaneWords __attribute__((vector_size(8 * kLanesPerRegister)));

// The helpers take their vectors by reference: they are always inlined, and
// no vector crosses a function boundary.

// The one-stream check (RoundsAlike) in every lane: clears `exact` in the
// lanes where it fails.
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

// What the one-stream finish reads, one stream per lane.
struct LaneParts {
  LaneDoubles a1, a2, a3, a4;
  LaneDoubles P[kVectorSize];
  LaneDoubles coefficientMagnitude, memoryMagnitude;
};

template <typename Taps>
[[gnu::always_inline]] inline void GatherLaneParts(const Taps* const* a, const MemoryParts* parts,
                                                   int count, LaneParts& lanes) {
  for (int l = 0; l < kLanesPerRegister; ++l) {
    const int s = StreamOfLane(0, l, count);
    lanes.a1[l] = Tap(a[s], 1);
    lanes.a2[l] = Tap(a[s], 2);
    lanes.a3[l] = Tap(a[s], 3);
    lanes.a4[l] = Tap(a[s], 4);
    for (int n = 0; n < kVectorSize; ++n) lanes.P[n][l] = parts[s].P[n];
    lanes.coefficientMagnitude[l] = parts[s].coefficientMagnitude;
    lanes.memoryMagnitude[l] = parts[s].memoryMagnitude;
  }
}

// Five rows of lanes back to entries 0..4 of the first `available` of four
// streams' vectors (and to a second table of them too, unless null).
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

// The one-stream finish of `Quads` quads, quad `quad` for streams
// 4 quad .. 4 quad + 3 of the `count` given; Rows rounds to single. Returns bit s
// set for each stream s whose outputs must be summed again in increasing
// lag.
template <typename Rows, int Quads>
[[gnu::always_inline]] inline uint32_t FinishZeroInputRows(const LaneParts* lanes, float* const* q,
                                                           int count) {
  LaneDoubles s[kVectorSize][Quads], r[kVectorSize][Quads];
  __m128 f[kVectorSize][Quads];
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    s[0][quad] = -lanes[quad].P[0];
    RoundToSingleKept(Rows{}, s[0][quad], f[0][quad], r[0][quad]);
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    s[1][quad] = (-lanes[quad].P[1]) - lanes[quad].a1 * r[0][quad];
    RoundToSingleKept(Rows{}, s[1][quad], f[1][quad], r[1][quad]);
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    s[2][quad] = ((-lanes[quad].P[2]) - lanes[quad].a2 * r[0][quad]) - lanes[quad].a1 * r[1][quad];
    RoundToSingleKept(Rows{}, s[2][quad], f[2][quad], r[2][quad]);
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    s[3][quad] =
        (((-lanes[quad].P[3]) - lanes[quad].a3 * r[0][quad]) - lanes[quad].a2 * r[1][quad]) -
        lanes[quad].a1 * r[2][quad];
    RoundToSingleKept(Rows{}, s[3][quad], f[3][quad], r[3][quad]);
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    s[4][quad] =
        ((((-lanes[quad].P[4]) - lanes[quad].a4 * r[0][quad]) - lanes[quad].a3 * r[1][quad]) -
         lanes[quad].a2 * r[2][quad]) -
        lanes[quad].a1 * r[3][quad];
    RoundToSingleKept(Rows{}, s[4][quad], f[4][quad], r[4][quad]);
  }

  uint32_t failed = 0;
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    const LaneDoubles scale = lanes[quad].coefficientMagnitude * kReorderMargin;
    LaneDoubles largest = lanes[quad].memoryMagnitude;
    LaneBits exact = LaneBits{} - 1;
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      CheckLanes(s[n][quad], scale * largest, exact);
      if (n + 1 < kVectorSize) KeepLarger(largest, r[n][quad]);
    }
    // Every lane's outputs are written; those of a failed lane are then
    // summed again.
    __m128 rows[kVectorSize];
    for (int n = 0; n < kVectorSize; ++n) rows[n] = f[n][quad];
    const int available = count - kLanesPerRegister * quad;
    ColumnsOfFive(rows, q + kLanesPerRegister * quad, available);
    // A lane passed with all bits set: the sign bits, inverted, are the
    // failed lanes.
    __m128 passed;
    std::memcpy(&passed, &exact, sizeof passed);
    const int streams = available < kLanesPerRegister ? available : kLanesPerRegister;
    const uint32_t inexact =
        ~static_cast<uint32_t>(_mm_movemask_ps(passed)) & ((uint32_t{1} << streams) - 1);
    failed |= inexact << (kLanesPerRegister * quad);
  }
  return failed;
}

// The outputs q[t] of each stream t with bit t set in `failed`, summed again
// in increasing lag from the memory that pastOf(t, buffer) returns (in
// `buffer` or elsewhere).
template <typename Taps, typename Past>
[[gnu::always_inline]] inline void SumAgainInLagOrder(uint32_t failed, const Taps* const* a,
                                                      float* const* q, Past pastOf) {
  while (failed != 0) {
    const int t = __builtin_ctz(failed);
    failed &= failed - 1;
    float buffer[kSynthesisOrder];
    const float* past = pastOf(t, buffer);
    ZeroInputInLagOrderLanes<1>(a + t, &past, q + t);
  }
}

// Four streams' memory parts as the one-stream form forms them, finished
// side by side.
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
    const uint32_t failed = FinishZeroInputRows<PlainRowsOfFour, 1>(&lanes, q + first, available);
    SumAgainInLagOrder(failed, a + first, q + first,
                       [&](int t, float*) { return memory[first + t]->data(); });
  }
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

static_assert(kQuadsPerGroup == 4, "the kernels are built for 1 to 4 quads");

// Entries 0..4 of four streams' vectors (in[l] for lane l) as five rows of
// lanes.
inline void RowsOfFive(const float* const* in, __m128* rows) {
#pragma GCC unroll 4
  for (int l = 0; l < kLanesPerRegister; ++l) rows[l] = _mm_loadu_ps(in[l]);
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  rows[4] = _mm_setr_ps(in[0][4], in[1][4], in[2][4], in[3][4]);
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

// The zero-state chain of `Quads` quads: x[n][quad] holds e_n widened and
// leaves with z_n unrounded (n >= 1; x[0] is z0 = e0 exactly), z[n][quad]
// gets z_n in single.
template <int Quads>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ZeroStateChainAvx2(
    const __m256d* a1, const __m256d* a2, const __m256d* a3, const __m256d* a4, __m256d (*x)[Quads],
    __m128 (*z)[Quads]) {
  __m256d r[kVectorSize - 1][Quads];
  // Each later sum subtracts the newest output last.
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    r[0][quad] = x[0][quad];
    x[1][quad] = _mm256_sub_pd(x[1][quad], _mm256_mul_pd(a1[quad], r[0][quad]));
    r[1][quad] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x[1][quad]));
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    x[2][quad] = _mm256_sub_pd(_mm256_sub_pd(x[2][quad], _mm256_mul_pd(a2[quad], r[0][quad])),
                               _mm256_mul_pd(a1[quad], r[1][quad]));
    r[2][quad] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x[2][quad]));
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    x[3][quad] =
        _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x[3][quad], _mm256_mul_pd(a3[quad], r[0][quad])),
                                    _mm256_mul_pd(a2[quad], r[1][quad])),
                      _mm256_mul_pd(a1[quad], r[2][quad]));
    r[3][quad] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x[3][quad]));
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    x[4][quad] = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x[4][quad], _mm256_mul_pd(a4[quad], r[0][quad])),
                                    _mm256_mul_pd(a3[quad], r[1][quad])),
                      _mm256_mul_pd(a2[quad], r[2][quad])),
        _mm256_mul_pd(a1[quad], r[3][quad]));
  }
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) z[n][quad] = _mm256_cvtpd_ps(x[n][quad]);
  }
}

// The zero-state response of `Quads` quads of streams read through the
// tables.
template <int Quads>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ZeroStateQuadsAvx2(
    const SynthesisCoefficientSet* const* a, const float* const* e, float* const* z, int count) {
  __m256d a1[Quads], a2[Quads], a3[Quads], a4[Quads];
  __m256d x[kVectorSize][Quads];
  __m128 out[kVectorSize][Quads];
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    __m256d taps[kLanesPerRegister];
    const float* in[kLanesPerRegister];
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = StreamOfLane(quad, l, count);
      taps[l] = _mm256_cvtps_pd(_mm_loadu_ps(a[s]->data() + 1));
      in[l] = e[s];
    }
    TransposeFirstTaps(taps, a1[quad], a2[quad], a3[quad], a4[quad]);
    __m128 rows[kVectorSize];
    RowsOfFive(in, rows);
    for (int n = 0; n < kVectorSize; ++n) x[n][quad] = _mm256_cvtps_pd(rows[n]);
  }
  ZeroStateChainAvx2<Quads>(a1, a2, a3, a4, x, out);
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    __m128 rows[kVectorSize];
    for (int n = 0; n < kVectorSize; ++n) rows[n] = out[n][quad];
    ColumnsOfFive(rows, z + kLanesPerRegister * quad, count - kLanesPerRegister * quad);
  }
}

// The lanes' memory of lane l of quad `quad`, newest first, as the
// increasing-lag sum reads it.
void PastOfLane(const SynthesisLanes& lanes, int quad, int l, float* past) {
  const double(*newest)[kLanesPerRegister] = lanes.outputs[quad] + lanes.position;
  for (int j = 0; j < kSynthesisOrder; ++j) past[j] = static_cast<float>(newest[j][l]);
}

// The zero-input response of the streams in lanes. Tap by tap: a_(t+1)
// pairs with memory[t - n] for output n, so each tap row and each memory
// row is loaded once, the newest five memory rows held as they slide. The
// bound takes the peaks of the eight vectors that the 36 rows lie in.
template <int Quads>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void ZeroInputLanesAvx2(
    const SynthesisLanes& lanes, const SynthesisCoefficientSet* const* a, float* const* q,
    int count) {
  const int position = lanes.position;
  const int vector = position / kVectorSize;
  LaneParts parts[Quads];
  for (int quad = 0; quad < Quads; ++quad) {
    const double* memory = lanes.outputs[quad][position];
    const double* taps = lanes.taps[quad][0];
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
      parts[quad].P[n] = reinterpret_cast<LaneDoubles>(sums[n]);
    }
    parts[quad].a1 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps));
    parts[quad].a2 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps + kLanesPerRegister));
    parts[quad].a3 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps + 2 * kLanesPerRegister));
    parts[quad].a4 = reinterpret_cast<LaneDoubles>(_mm256_load_pd(taps + 3 * kLanesPerRegister));
    parts[quad].coefficientMagnitude =
        reinterpret_cast<LaneDoubles>(_mm256_load_pd(lanes.magnitude[quad]));
    const int32_t(*peaks)[kLanesPerRegister] = lanes.peaks[quad] + vector;
    __m128i peak = _mm_load_si128(reinterpret_cast<const __m128i*>(peaks[0]));
#pragma GCC unroll 7
    for (int v = 1; v < kSynthesisRingVectors - 1; ++v) {
      peak = _mm_max_epi32(peak, _mm_load_si128(reinterpret_cast<const __m128i*>(peaks[v])));
    }
    parts[quad].memoryMagnitude =
        reinterpret_cast<LaneDoubles>(_mm256_cvtps_pd(_mm_castsi128_ps(peak)));
  }
  const uint32_t failed = FinishZeroInputRows<Avx2RowsOfFour, Quads>(parts, q, count);
  SumAgainInLagOrder(failed, a, q, [&](int t, float* buffer) {
    PastOfLane(lanes, t / kLanesPerRegister, t % kLanesPerRegister, buffer);
    return buffer;
  });
}

// The zero-state response, y = q + z limited, and the store of the streams
// in lanes: y goes to each stream's y and SampleHistory, and as the five
// rows before the newest, with their peak, into the lanes.
template <int Quads>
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
  // Quad by quad: the next quad's chain runs while this one is stored.
#pragma GCC unroll 4
  for (int quad = 0; quad < Quads; ++quad) {
    const int first = kLanesPerRegister * quad;
    const int available = count - first;
    const float* excitation[kLanesPerRegister];
    const float* past[kLanesPerRegister];
    float* stored[kLanesPerRegister];
#pragma GCC unroll 4
    for (int l = 0; l < kLanesPerRegister; ++l) {
      const int s = StreamOfLane(quad, l, count);
      excitation[l] = e[s];
      past[l] = q[s];
      stored[l] = history[s]->data() + slot[s];
    }
    const double* taps = lanes.taps[quad][0];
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
    double(*outputs)[kLanesPerRegister] = lanes.outputs[quad] + row;
    __m128i peak = _mm_and_si128(_mm_castps_si128(out[0]), magnitudeBits);
#pragma GCC unroll 5
    for (int n = 0; n < kVectorSize; ++n) {
      const __m256d wide = _mm256_cvtps_pd(out[n]);
      _mm256_store_pd(outputs[kVectorSize - 1 - n], wide);
      _mm256_store_pd(outputs[kVectorSize - 1 - n + kSynthesisRing], wide);
      if (n > 0) peak = _mm_max_epi32(peak, _mm_and_si128(_mm_castps_si128(out[n]), magnitudeBits));
    }
    int32_t(*peaks)[kLanesPerRegister] = lanes.peaks[quad] + row / kVectorSize;
    _mm_store_si128(reinterpret_cast<__m128i*>(peaks[0]), peak);
    _mm_store_si128(reinterpret_cast<__m128i*>(peaks[kSynthesisRingVectors]), peak);
  }
  lanes.position = row;
}

// The coefficients of the streams of quad `quad` into whole rows, four taps of
// four streams at a time, the magnitudes in the partial sums of
// WidenSynthesisCoefficients.
__attribute__((target("avx2"))) void EnterQuadCoefficientsAvx2(
    const SynthesisCoefficientSet* const* a, int quad, int count, SynthesisLanes& lanes) {
  const float* taps[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) taps[l] = a[StreamOfLane(quad, l, count)]->data() + 1;
  double(*rows)[kLanesPerRegister] = lanes.taps[quad];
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
  _mm256_store_pd(lanes.magnitude[quad], _mm256_add_pd(_mm256_add_pd(magnitude[0], magnitude[1]),
                                                       _mm256_add_pd(magnitude[2], magnitude[3])));
}

// Stream s's coefficients into its lane, four taps at a time, the
// magnitudes in the partial sums of WidenSynthesisCoefficients.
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
  lanes.magnitude[s / kLanesPerRegister][s % kLanesPerRegister] = AddMagnitudesAvx2(magnitude);
}

// The rows run newest first from `position`. A group enters its memories
// in the upper copy, rows kSynthesisRing on, and then writes every vector
// below the newest in both copies: the rows of every later memory are
// then the same in both wherever a read reaches. The memories of the quad's
// streams enter five entries at a time as four streams' rows, each
// vector's peak taken from its rows; the ring's last vector holds only the
// oldest entry.
__attribute__((target("avx2"))) void EnterQuadMemoryAvx2(const SynthesisMemoryBuffer* const* memory,
                                                         int quad, int count,
                                                         SynthesisLanes& lanes) {
  static_assert(kVectorSize + kSynthesisOrder == (kSynthesisRingVectors - 1) * kVectorSize + 1,
                "whole vectors, then the oldest entry alone");
  const float* in[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) in[l] = memory[StreamOfLane(quad, l, count)]->data();
  double(*outputs)[kLanesPerRegister] = lanes.outputs[quad] + kSynthesisRing;
  int32_t(*peaks)[kLanesPerRegister] = lanes.peaks[quad] + kSynthesisRingVectors;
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

// The rows from the newest back into the memories of the quad's streams,
// rounded to single (every row holds a single value widened), five rows at
// a time as four streams' entries.
__attribute__((target("avx2"))) void LeaveQuadMemoryAvx2(const SynthesisLanes& lanes, int quad,
                                                         int count,
                                                         SynthesisMemoryBuffer* const* memory) {
  const int first = kLanesPerRegister * quad;
  const int available = count - first;
  float* out[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) out[l] = memory[StreamOfLane(quad, l, count)]->data();
  const double(*rows)[kLanesPerRegister] = lanes.outputs[quad] + lanes.position;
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

// The AVX2 entries: the kernel for the group's count of quads, inlined whole
// into an AVX2 function. The lambdas carry the target themselves: GCC does
// not give a lambda the target of the function it is written in.
__attribute__((target("avx2"))) void ZeroStateGroupAvx2(const SynthesisCoefficientSet* const* a,
                                                        const float* const* e, float* const* z,
                                                        int count) {
  for (int first = 0; first < count; first += kStreamsPerGroup) {
    const int available = count - first < kStreamsPerGroup ? count - first : kStreamsPerGroup;
    WithCount<1, 2, 3, kQuadsPerGroup>(
        QuadsOf(available), [&](auto quads) __attribute__((target("avx2"))) {
          ZeroStateQuadsAvx2<quads()>(a + first, e + first, z + first, available);
        });
  }
}

__attribute__((target("avx2"))) void ZeroInputInLanesAvx2(const SynthesisLanes& lanes,
                                                          const SynthesisCoefficientSet* const* a,
                                                          float* const* q, int count) {
  WithCount<1, 2, 3, kQuadsPerGroup>(
      QuadsOf(count), [&](auto quads) __attribute__((target("avx2"))) {
        ZeroInputLanesAvx2<quads()>(lanes, a, q, count);
      });
}

__attribute__((target("avx2"))) void ReconstructInLanesAvx2(
    SynthesisLanes& lanes, const float* const* q, const float* const* e, float* const* z,
    SampleRing* const* history, const int* slot, float* const* y, int count) {
  WithCount<1, 2, 3, kQuadsPerGroup>(
      QuadsOf(count), [&](auto quads) __attribute__((target("avx2"))) {
        ReconstructLanesAvx2<quads()>(lanes, q, e, z, history, slot, y, count);
      });
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace

void SynthesisZeroInput(const WideSynthesisCoefficients* const* a,
                        const SynthesisMemoryBuffer* const* memory, float* const* q, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    // A group on AVX2 keeps its filters in lanes: the tables there take the
    // SSE2 form.
    case InstructionSet::kAvx2:
    case InstructionSet::kSse2:
      return ZeroInputGroupSse2(a, memory, q, count);
#endif
    default:
      for (int first = 0; first < count; first += kLanesPerRegister) {
        const float* past[kLanesPerRegister];
        for (int l = 0; l < kLanesPerRegister && first + l < count; ++l) {
          past[l] = memory[first + l]->data();
        }
        Quad<WideSynthesisCoefficients> quad(a + first, past, q + first, count - first);
        ZeroInputInLagOrderLanes<kLanesPerRegister>(quad.a, quad.in, quad.out);
      }
  }
}

void SynthesisZeroState(const SynthesisCoefficientSet* const* a, const float* const* e,
                        float* const* z, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      // One quad alone has no other chains to hide its latency behind:
      // there the streams' plain chains side by side are as fast.
      if (count <= kLanesPerRegister) break;
      return ZeroStateGroupAvx2(a, e, z, count);
#endif
    default:
      break;
  }
  for (int first = 0; first < count; first += kLanesPerRegister) {
    Quad<SynthesisCoefficientSet> quad(a + first, e + first, z + first, count - first);
    ZeroStateLanes<kLanesPerRegister>(quad.a, quad.in, quad.out);
  }
}

void StoreReconstruction(const float* const* q, const float* const* z,
                         SynthesisMemoryBuffer* const* memory, SampleRing* const* history,
                         const int* slot, float* const* y, int count) {
  for (int s = 0; s < count; ++s) {
    StoreReconstruction(q[s], z[s], *memory[s], *history[s], slot[s], y[s]);
  }
}

bool KeepsSynthesisLanes() {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return true;
#endif
    default:
      return false;
  }
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

void EnterSynthesisCoefficients(const SynthesisCoefficientSet* const* a, uint32_t streams,
                                int count, SynthesisLanes& lanes) {
  for (int first = 0; first < count; first += kLanesPerRegister) {
    const int available = count - first < kLanesPerRegister ? count - first : kLanesPerRegister;
    const uint32_t entering = streams >> first & ((uint32_t{1} << available) - 1);
    if (entering == 0) continue;
    if (entering == (uint32_t{1} << available) - 1) {
      EnterQuadCoefficientsAvx2(a, first / kLanesPerRegister, count, lanes);
      continue;
    }
    for (int l = 0; l < available; ++l) {
      if (entering >> l & 1) EnterCoefficientsAvx2(*a[first + l], first + l, lanes);
    }
  }
}

void EnterSynthesisQuad(const SynthesisCoefficientSet* const* a,
                        const SynthesisMemoryBuffer* const* memory, int quad, int count,
                        SynthesisLanes& lanes) {
  EnterQuadCoefficientsAvx2(a, quad, count, lanes);
  EnterQuadMemoryAvx2(memory, quad, count, lanes);
}

void LeaveSynthesisQuad(const SynthesisLanes& lanes, int quad, int count,
                        SynthesisMemoryBuffer* const* memory) {
  LeaveQuadMemoryAvx2(lanes, quad, count, memory);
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
