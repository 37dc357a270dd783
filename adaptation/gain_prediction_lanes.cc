// The group forms of log-gain tracking and gain prediction. The design,
// which every kernel below follows:
// - kLanesPerRegister streams run side by side, one to a lane, each
//   stream's operations in the order of its one-stream form
//   (gain_prediction.cc) and with its roundings, so that the values are the
//   same; only where a value sits differs.
// - Up to four such quads (the kQuadsPerGroup of a group) run together:
//   each quad's chain waits on its previous step, the others' independent
//   chains fill the wait.
// - A quad short of streams repeats the first one and drops what the
//   repeats compute.
// - The products of two floats are exact in double, so widening before or
//   after a transpose gives the same rows.
#include "adaptation/gain_prediction_lanes.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// Log-gains of Streams vectors, `samples[l]` for lanes l < Streams.
template <int Streams>
[[gnu::always_inline]] inline void ComputeLogGainLanes(const float* const* samples,
                                                       double* logGain) {
  double m[Streams];
#pragma GCC unroll 4
  for (int l = 0; l < Streams; ++l) {
    double s = 0.0;
    for (int i = 0; i < kVectorSize; ++i) s += static_cast<double>(samples[l][i]) * samples[l][i];
    m[l] = s * kOneFifth;
  }
  // The decade steps without a data-dependent branch: the count varies
  // from vector to vector, so a loop exit would be mispredicted. The
  // candidates are the products the loop forms, in the same order; they
  // fall, so the passes are the candidates above 10, and the value kept is
  // the first candidate not above it. A gain-scaled excitation (gain at
  // most 1000) needs at most 8; the loop after takes any rest. A mean
  // square below 1 counts as 1, with no pass.
  double candidate[Streams], kept[Streams];
  int passes[Streams];
#pragma GCC unroll 4
  for (int l = 0; l < Streams; ++l) {
    candidate[l] = m[l];
    kept[l] = m[l];
    passes[l] = 0;
  }
  for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 4
    for (int l = 0; l < Streams; ++l) {
      const double next = candidate[l] * kOneTenth;
      const bool above = candidate[l] > 10.0;
      kept[l] = above ? next : kept[l];
      passes[l] += above;
      candidate[l] = next;
    }
  }
#pragma GCC unroll 4
  for (int l = 0; l < Streams; ++l) {
    double value = m[l] < 1.0 ? 1.0 : kept[l];
    double d = 10.0 * passes[l];
    while (value > 10.0) {
      value *= kOneTenth;
      d += 10.0;
    }
    const int j = static_cast<int>(120.0 * value) - 120;  // truncation, never negative
    logGain[l] = d + kDecibelTable[j];
  }
}

// Records each stream's offset log-gain in its LogGainHistory and returns
// it in stored[l]; the caller enters it in the stream's predictor memory.
template <int Streams>
[[gnu::always_inline]] inline void UpdateLogGainLanes(LogGainState* const* states,
                                                      const float* const* excitation, const int* m,
                                                      int available, float* stored) {
  const float* samples[Streams];
#pragma GCC unroll 4
  for (int l = 0; l < Streams; ++l) samples[l] = excitation[l < available ? l : 0];
  double logGain[Streams];
  ComputeLogGainLanes<Streams>(samples, logGain);
  for (int l = 0; l < Streams && l < available; ++l) {
    const float v = static_cast<float>(logGain[l] - kLogGainOffset);
    stored[l] = v;
    states[l]->LogGainHistory[m[l]] = v;
  }
}

// The predicted gain limited to 0..60 dB, as a table index.
[[gnu::always_inline]] inline int LinearGainIndex(double x) {
  double value = x;
  if (value < 0.0) {
    value = 0.0;
  } else if (value > 60.0) {
    value = 60.0;
  }
  return static_cast<int>(20.0 * value);
}

// memoryAt(l, k): GainPredictorMemory[k] of lane l, widened;
// coefficientAt(l, i): g_i of lane l, widened.
template <int Streams, typename MemoryAt, typename CoefficientAt>
[[gnu::always_inline]] inline void PredictGainLanes(MemoryAt memoryAt, CoefficientAt coefficientAt,
                                                    float* sigma, int available) {
  double x[Streams];
#pragma GCC unroll 4
  for (int l = 0; l < Streams; ++l) x[l] = kLogGainOffset;
  for (int i = 1; i <= kGainPredictorOrder; ++i) {
#pragma GCC unroll 4
    for (int l = 0; l < Streams; ++l) {
      x[l] -= coefficientAt(l, i) * memoryAt(l, kGainPredictorOrder - i);
    }
  }
  for (int l = 0; l < Streams && l < available; ++l)
    sigma[l] = kLinearGainTable[LinearGainIndex(x[l])];
}

// The rows of quad q at the current position: row k holds entry k of
// each lane's memory.
[[gnu::always_inline]] inline const double (*QuadRows(const GainMemoryLanes& lanes,
                                                      int q))[kLanesPerRegister] {
  return lanes.rows[q] + lanes.position;
}

// The newest log-gain of the streams of quad q, lanes l < available.
[[gnu::always_inline]] inline void EnterNewest(GainMemoryLanes& lanes, int q, const float* stored,
                                               int available) {
  double* row = lanes.rows[q][lanes.position];
  double* twin = lanes.rows[q][lanes.position + kGainPredictorOrder];
  for (int l = 0; l < kLanesPerRegister && l < available; ++l) row[l] = twin[l] = stored[l];
}

// After every quad's newest entry: the oldest row leaves the run.
[[gnu::always_inline]] inline void Advance(GainMemoryLanes& lanes) {
  lanes.position = lanes.position + 1 == kGainPredictorOrder ? 0 : lanes.position + 1;
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// Four streams, one to a lane of a register of doubles, in the operations
// of the lane templates above.

// rows[k] = value k of the four streams a..d (four consecutive floats
// each), and row 4 from their fifth.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void FiveRowsAvx2(
    const float* const* lanes, __m256d* rows) {
  __m128 r0 = _mm_loadu_ps(lanes[0]);
  __m128 r1 = _mm_loadu_ps(lanes[1]);
  __m128 r2 = _mm_loadu_ps(lanes[2]);
  __m128 r3 = _mm_loadu_ps(lanes[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  rows[0] = _mm256_cvtps_pd(r0);
  rows[1] = _mm256_cvtps_pd(r1);
  rows[2] = _mm256_cvtps_pd(r2);
  rows[3] = _mm256_cvtps_pd(r3);
  rows[4] = _mm256_cvtps_pd(_mm_setr_ps(lanes[0][4], lanes[1][4], lanes[2][4], lanes[3][4]));
}

// Two consecutive floats as the 64 bits of one double: the floats need not
// sit at a double's alignment, so they are copied, not read as a double.
[[gnu::always_inline]] inline double FloatPairBits(const float* p) {
  double bits;
  std::memcpy(&bits, p, sizeof bits);
  return bits;
}

// Two rows from two consecutive floats of each of four streams.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void TwoRowsAvx2(
    const float* const* lanes, int at, __m256d& first, __m256d& second) {
  const __m128 ab =
      _mm_castpd_ps(_mm_set_pd(FloatPairBits(lanes[1] + at), FloatPairBits(lanes[0] + at)));
  const __m128 cd =
      _mm_castpd_ps(_mm_set_pd(FloatPairBits(lanes[3] + at), FloatPairBits(lanes[2] + at)));
  first = _mm256_cvtps_pd(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm256_cvtps_pd(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Streams of quad q: `streams[q * 4 + l]`, the first stream standing in
// for any past `count`.
template <typename T>
[[gnu::always_inline]] inline void StreamsOfQuad(T* const* streams, int count, int q, T** lanes) {
#pragma GCC unroll 4
  for (int l = 0; l < kLanesPerRegister; ++l) {
    const int s = q * kLanesPerRegister + l;
    lanes[l] = streams[s < count ? s : 0];
  }
}

template <int Quads>
__attribute__((target("avx2"))) void UpdateLogGainsAvx2(LogGainState* const* states,
                                                        GainMemoryLanes& lanes,
                                                        const float* const* excitation,
                                                        const int* m, int count) {
  __m256d meanSquare[Quads];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    const float* samples[kLanesPerRegister];
    StreamsOfQuad(excitation, count, q, samples);
    __m256d rows[kVectorSize];
    FiveRowsAvx2(samples, rows);
    // The sum starts at the first square: 0 + p is p for every square p.
    __m256d s = _mm256_mul_pd(rows[0], rows[0]);
#pragma GCC unroll 4
    for (int i = 1; i < kVectorSize; ++i) s = _mm256_add_pd(s, _mm256_mul_pd(rows[i], rows[i]));
    meanSquare[q] = _mm256_mul_pd(s, _mm256_set1_pd(kOneFifth));
  }

  const __m256d ten = _mm256_set1_pd(10.0);
  const __m256d one = _mm256_set1_pd(1.0);
  // The passes are counted in 64-bit integers: each comparison's mask is
  // -1 where it holds.
  __m256d candidate[Quads], kept[Quads];
  __m256i negativePasses[Quads];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    candidate[q] = meanSquare[q];
    kept[q] = meanSquare[q];
    negativePasses[q] = _mm256_setzero_si256();
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 4
    for (int q = 0; q < Quads; ++q) {
      const __m256d next = _mm256_mul_pd(candidate[q], _mm256_set1_pd(kOneTenth));
      const __m256d above = _mm256_cmp_pd(candidate[q], ten, _CMP_GT_OQ);
      kept[q] = _mm256_blendv_pd(kept[q], next, above);
      negativePasses[q] = _mm256_add_epi64(negativePasses[q], _mm256_castpd_si256(above));
      candidate[q] = next;
    }
  }
  // 10 dB per pass, exact: the count (0..8) as a double by its bits under
  // 2^52, times 10.
  const __m256i magicBits = _mm256_set1_epi64x(0x4330000000000000);
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);  // 2^52
  __m256d value[Quads], decibels[Quads];
  int beyond = 0;
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    value[q] = _mm256_blendv_pd(kept[q], one, _mm256_cmp_pd(meanSquare[q], one, _CMP_LT_OQ));
    beyond |= _mm256_movemask_pd(_mm256_cmp_pd(value[q], ten, _CMP_GT_OQ));
    const __m256i passes = _mm256_sub_epi64(_mm256_setzero_si256(), negativePasses[q]);
    decibels[q] = _mm256_mul_pd(
        ten, _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(passes, magicBits)), magic));
  }
  if (beyond != 0) {
    // More than eight decades: the rest one at a time, as in the loop.
    alignas(32) double values[Quads * kLanesPerRegister], passed[Quads * kLanesPerRegister];
    for (int q = 0; q < Quads; ++q) {
      _mm256_store_pd(values + q * kLanesPerRegister, value[q]);
      _mm256_store_pd(passed + q * kLanesPerRegister, decibels[q]);
    }
    for (int l = 0; l < Quads * kLanesPerRegister; ++l) {
      while (values[l] > 10.0) {
        values[l] *= kOneTenth;
        passed[l] += 10.0;
      }
    }
    for (int q = 0; q < Quads; ++q) {
      value[q] = _mm256_load_pd(values + q * kLanesPerRegister);
      decibels[q] = _mm256_load_pd(passed + q * kLanesPerRegister);
    }
  }
  // Table reads one at a time: a gather takes longer.
  alignas(16) int32_t j[Quads * kLanesPerRegister];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    const __m256d scaled = _mm256_mul_pd(_mm256_set1_pd(120.0), value[q]);
    _mm_store_si128(reinterpret_cast<__m128i*>(j + q * kLanesPerRegister),
                    _mm_sub_epi32(_mm256_cvttpd_epi32(scaled), _mm_set1_epi32(120)));
  }
  alignas(16) float v[Quads * kLanesPerRegister];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    const int32_t* jq = j + q * kLanesPerRegister;
    const __m256d fraction = _mm256_cvtps_pd(_mm_setr_ps(
        kDecibelTable[jq[0]], kDecibelTable[jq[1]], kDecibelTable[jq[2]], kDecibelTable[jq[3]]));
    const __m256d logGain = _mm256_add_pd(decibels[q], fraction);
    const __m128 stored = _mm256_cvtpd_ps(
        _mm256_sub_pd(logGain, _mm256_set1_pd(static_cast<double>(kLogGainOffset))));
    _mm_store_ps(v + q * kLanesPerRegister, stored);
    // Lanes without a stream take the first stream's value, as finite.
    const __m256d widened = _mm256_cvtps_pd(stored);
    _mm256_store_pd(lanes.rows[q][lanes.position], widened);
    _mm256_store_pd(lanes.rows[q][lanes.position + kGainPredictorOrder], widened);
  }
  Advance(lanes);
  for (int l = 0; l < count; ++l) states[l]->LogGainHistory[m[l]] = v[l];
}

// The prediction of the streams of `Quads` quads from their memories
// and their coefficients in rows (gRows[q][i - 1] = g_i of quad q).
template <int Quads>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PredictFromRowsAvx2(
    const GainMemoryLanes& lanes, const double (*gRows)[kGainPredictorOrder][kLanesPerRegister],
    float* sigma, int count) {
  __m256d x[Quads];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) x[q] = _mm256_set1_pd(static_cast<double>(kLogGainOffset));
#pragma GCC unroll 10
  for (int i = 1; i <= kGainPredictorOrder; ++i) {
#pragma GCC unroll 4
    for (int q = 0; q < Quads; ++q) {
      const __m256d gi = _mm256_load_pd(gRows[q][i - 1]);
      const __m256d mi = _mm256_load_pd(QuadRows(lanes, q)[kGainPredictorOrder - i]);
      x[q] = _mm256_sub_pd(x[q], _mm256_mul_pd(gi, mi));
    }
  }
  // Limited to 0..60 dB: x is never NaN, and -0 and 0 take the same entry.
  alignas(16) int32_t k[Quads * kLanesPerRegister];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    const __m256d limited =
        _mm256_min_pd(_mm256_max_pd(x[q], _mm256_setzero_pd()), _mm256_set1_pd(60.0));
    _mm_store_si128(reinterpret_cast<__m128i*>(k + q * kLanesPerRegister),
                    _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_set1_pd(20.0), limited)));
  }
  for (int l = 0; l < count; ++l) sigma[l] = kLinearGainTable[k[l]];
}

template <int Quads>
__attribute__((target("avx2"))) void PredictGainAvx2(const GainMemoryLanes& lanes,
                                                     const GainCoefficientSet* const* coefficients,
                                                     float* sigma, int count) {
  static_assert(kGainPredictorOrder == 10, "eight rows and two");
  alignas(32) double gRows[Quads][kGainPredictorOrder][kLanesPerRegister];
#pragma GCC unroll 4
  for (int q = 0; q < Quads; ++q) {
    const GainCoefficientSet* sets[kLanesPerRegister];
    StreamsOfQuad(coefficients, count, q, sets);
    const float* g[kLanesPerRegister];
    for (int l = 0; l < kLanesPerRegister; ++l) g[l] = sets[l]->data();
    WidenEightRowsOfFour(_mm256_loadu_ps(g[0] + 1), _mm256_loadu_ps(g[1] + 1),
                         _mm256_loadu_ps(g[2] + 1), _mm256_loadu_ps(g[3] + 1), gRows[q][0]);
    __m256d g9, g10;
    TwoRowsAvx2(g, 9, g9, g10);
    _mm256_store_pd(gRows[q][8], g9);
    _mm256_store_pd(gRows[q][9], g10);
  }
  PredictFromRowsAvx2<Quads>(lanes, gRows, sigma, count);
}

template <int Quads>
__attribute__((target("avx2"))) void PredictGainAvx2(const GainMemoryLanes& lanes,
                                                     const GainCoefficientLanes& coefficients,
                                                     float* sigma, int count) {
  PredictFromRowsAvx2<Quads>(lanes, coefficients.rows, sigma, count);
}

static_assert(kQuadsPerGroup == 4, "every stream of a group at once, in one to four quads");

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace

void EnterGainMemory(const LogGainState& state, int s, GainMemoryLanes& lanes) {
  double(*rows)[kLanesPerRegister] = lanes.rows[s / kLanesPerRegister];
  for (int k = 0; k < kGainPredictorOrder; ++k) {
    rows[k][s % kLanesPerRegister] = rows[k + kGainPredictorOrder][s % kLanesPerRegister] =
        state.GainPredictorMemory[k];
  }
}

void LeaveGainMemory(const GainMemoryLanes& lanes, int s, LogGainState& state) {
  const double(*rows)[kLanesPerRegister] = QuadRows(lanes, s / kLanesPerRegister);
  for (int k = 0; k < kGainPredictorOrder; ++k) {
    state.GainPredictorMemory[k] = static_cast<float>(rows[k][s % kLanesPerRegister]);  // exact
  }
}

void UpdateLogGains(LogGainState* const* states, GainMemoryLanes& lanes,
                    const float* const* excitation, const int* m, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return WithCount<1, 2, 3, 4>(QuadsOf(count), [&](auto quads) {
        UpdateLogGainsAvx2<quads()>(states, lanes, excitation, m, count);
      });
#endif
    default:
      for (int first = 0; first < count; first += kLanesPerRegister) {
        float stored[kLanesPerRegister];
        UpdateLogGainLanes<kLanesPerRegister>(states + first, excitation + first, m + first,
                                              count - first, stored);
        EnterNewest(lanes, first / kLanesPerRegister, stored, count - first);
      }
      return Advance(lanes);
  }
}

namespace {

// coefficientAt(l, i) for the lanes of the quad from stream `first` on,
// `available` of them with a stream: from the streams' sets, the first
// standing in for any lane without one, or from the lanes they are kept in.
[[gnu::always_inline]] inline auto CoefficientsFrom(const GainCoefficientSet* const* coefficients,
                                                    int first, int available) {
  const GainCoefficientSet* const* sets = coefficients + first;
  return [sets, available](int l, int i) {
    return static_cast<double>((*sets[l < available ? l : 0])[i]);
  };
}
[[gnu::always_inline]] inline auto CoefficientsFrom(const GainCoefficientLanes& coefficients,
                                                    int first, int) {
  const double(*g)[kLanesPerRegister] = coefficients.rows[first / kLanesPerRegister];
  return [g](int l, int i) { return g[i - 1][l]; };
}

template <typename Coefficients>
[[gnu::always_inline]] inline void PredictGroup(const GainMemoryLanes& lanes,
                                                const Coefficients& coefficients, float* sigma,
                                                int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return WithCount<1, 2, 3, 4>(QuadsOf(count), [&](auto quads) {
        PredictGainAvx2<quads()>(lanes, coefficients, sigma, count);
      });
#endif
    default:
      for (int first = 0; first < count; first += kLanesPerRegister) {
        const double(*rows)[kLanesPerRegister] = QuadRows(lanes, first / kLanesPerRegister);
        PredictGainLanes<kLanesPerRegister>([rows](int l, int k) { return rows[k][l]; },
                                            CoefficientsFrom(coefficients, first, count - first),
                                            sigma + first, count - first);
      }
  }
}

}  // namespace

void PredictGain(const GainMemoryLanes& lanes, const GainCoefficientSet* const* coefficients,
                 float* sigma, int count) {
  PredictGroup(lanes, coefficients, sigma, count);
}

void EnterGainCoefficients(const GainCoefficientSet& coefficients, int s,
                           GainCoefficientLanes& lanes) {
  const unsigned stream = static_cast<unsigned>(s);
  double* lane = &lanes.rows[stream / kLanesPerRegister][0][stream % kLanesPerRegister];
#pragma GCC unroll 10
  for (int i = 1; i <= kGainPredictorOrder; ++i)
    lane[(i - 1) * kLanesPerRegister] = coefficients[i];
}

void PredictGain(const GainMemoryLanes& lanes, const GainCoefficientLanes& coefficients,
                 float* sigma, int count) {
  PredictGroup(lanes, coefficients, sigma, count);
}

}  // namespace quorvel
