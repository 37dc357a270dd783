// The hybrid window's fast forms and their dispatch: the lag sums of one
// analysis in SIMD lanes, each lane one lag, and several analyses side by
// side, one analysis per lane. Every lag's sum keeps the order of the plain
// form (hybrid_window.cc), so the values are the same on every set.
#include "adaptation/hybrid_window_fast.h"

#include <cstddef>
#include <cstring>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
#include <immintrin.h>
#endif

namespace quorvel {
namespace {

// The lag kernels read the values that take part newest first, widened to
// double: r[j] = x[last - j], so that x[n - k] for the lags k..k+3 of one
// register are the four consecutive entries r[last - n + k ..]. Each kernel
// pass covers at most kLagsPerPass lags; entries past the oldest value are
// zero and only feed lags beyond M, which are dropped.
constexpr int kMaxValues = SynthesisWindowState::kLength;
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
constexpr int kLagsPerPass = 40;
constexpr int kReversedLength = kMaxValues + kLagsPerPass;
#endif

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

// Rounds the `count` lag sums of one pass, from lag k0, dropping those past M.
void StoreLags(const double* sums, int count, int k0, int M, float* P) {
  for (int l = 0; l < count && k0 + l <= M; ++l) P[k0 + l] = static_cast<float>(sums[l]);
}

// Lag sums in passes of Registers x W lags, W lags to a register: at each
// n, x[n] times its partners for those lags, added to each lag's own sum.
// Each register is one chain of additions; with enough registers in a pass
// the chains keep the adders busy instead of waiting on each other.
template <int W, int Registers>
[[gnu::always_inline]] inline void LagSumsInPasses(const double* r, int last, int first, int end,
                                                   int M, float* P) {
  using Doubles = typename VectorLanes<W>::Doubles;
  constexpr int kLags = Registers * W;
  static_assert(kLags <= kLagsPerPass, "a pass reads no further than the zeros reach");
  for (int k0 = 0; k0 <= M; k0 += kLags) {
    Doubles sum[Registers] = {};
    for (int n = first; n < end; ++n) {
      Doubles xn;
      // Unrolled for WebAssembly, so that x[n] is broadcast in a register:
      // clang otherwise fills the lanes through memory at every n.
#if defined(__EMSCRIPTEN__)
#pragma GCC unroll 4
#endif
      for (int l = 0; l < W; ++l) xn[l] = r[last - n];
      const double* partner = r + last - n + k0;
#pragma GCC unroll 10
      for (int g = 0; g < Registers; ++g) {
        Doubles partners;
        std::memcpy(&partners, partner + W * g, sizeof partners);
        sum[g] = sum[g] + xn * partners;
      }
    }
    alignas(32) double sums[kLags];
    std::memcpy(sums, sum, sizeof sums);
    StoreLags(sums, kLags, k0, M, P);
  }
}

// Passes of 5 registers, or with 4 lanes to a register (16 of them), one
// pass of as few registers as cover the lags: 3 for order 10, 10 for 36.
template <int W>
[[gnu::always_inline]] inline void LagSumsAtWidth(const double* r, int last, int first, int end,
                                                  int M, float* P) {
  if (W == 4 && M < 3 * W) return LagSumsInPasses<W, 3>(r, last, first, end, M, P);
  if (W == 4) return LagSumsInPasses<W, 10>(r, last, first, end, M, P);
  LagSumsInPasses<W, 5>(r, last, first, end, M, P);
}

void LagSumsSse2(const double* r, int last, int first, int end, int M, float* P) {
  LagSumsAtWidth<2>(r, last, first, end, M, P);
}

// r[j] = x[last - j] widened, two values at a time, then the zeros that a
// pass reads past the oldest value.
void ReverseWidenSse2(const float* x, int last, double* r) {
  int j = 0;
  for (; j + 1 <= last; j += 2) {
    const __m128 pair =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + last - j - 1)));
    _mm_storeu_pd(r + j, _mm_cvtps_pd(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 2, 0, 1))));
  }
  for (; j <= last; ++j) r[j] = x[last - j];
  for (; j < last + 1 + kLagsPerPass; ++j) r[j] = 0.0;
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

__attribute__((target("avx2"))) void LagSumsAvx2(const double* r, int last, int first, int end,
                                                 int M, float* P) {
  LagSumsAtWidth<4>(r, last, first, end, M, P);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

#if defined(QUORVEL_HAVE_SSE2_KERNELS)

// The lag sums P[0..M] of x[first..end-1], read from r (x reversed). Each
// lag's sum starts from 0 and adds x[n] x[n - k] in increasing n, in
// double, whichever kernel runs: the lanes only hold different lags.
using LagSumsKernel = void (*)(const double* r, int last, int first, int end, int M, float* P);

// Whether the lag kernels take the block: a block that is not empty,
// within the codec's longest window.
bool FitsLagKernels(int first, int end, int M) {
  return first < end && end <= kMaxValues && M < kMaxValues;
}

// BlockAutocorrelationPlain's sums from `lagSums`.
[[gnu::always_inline]] inline void BlockLagSums(LagSumsKernel lagSums, const float* x, int first,
                                                int end, int M, float* P) {
  alignas(32) double r[kReversedLength];
  ReverseWidenSse2(x, end - 1, r);
  lagSums(r, end - 1, first, end, M, P);
}

// HybridWindowPlain's update with its lag sums from `lagSums`.
template <int M, int L, int N>
void HybridWindowInLags(HybridWindowState<M, L, N>& state, const float* newValues, double decay,
                        const std::array<float, M + L + N>& window, std::array<float, M + 1>& R,
                        LagSumsKernel lagSums) {
  constexpr int kLength = M + L + N;
  static_assert(kLength <= kMaxValues, "window longer than the lag kernels take");
  SlideHybridWindow(state, newValues);
  // The windowed values of HybridWindowPlain, read reversed.
  float x[kLength];
  for (int i = 0; i < kLength; ++i) x[i] = state.buffer[i] * window[i];
  alignas(32) double r[kReversedLength];
  ReverseWidenSse2(x, kLength - 1, r);
  float A[M + 1];
  float B[M + 1];
  lagSums(r, kLength - 1, M, M + L, M, A);
  lagSums(r, kLength - 1, M + L, kLength, M, B);
  FinishHybridWindow(state, decay, A, B, R);
}

#endif  // QUORVEL_HAVE_SSE2_KERNELS

}  // namespace

void BlockAutocorrelation(const float* x, int first, int end, int M, float* P) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      // An empty block, or one past the longest window: the plain loop.
      if (!FitsLagKernels(first, end, M)) return BlockAutocorrelationPlain(x, first, end, M, P);
      return BlockLagSums(LagSumsAvx2, x, first, end, M, P);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      // An empty block, or one past the longest window: the plain loop.
      if (!FitsLagKernels(first, end, M)) return BlockAutocorrelationPlain(x, first, end, M, P);
      return BlockLagSums(LagSumsSse2, x, first, end, M, P);
#endif
    default:
      return BlockAutocorrelationPlain(x, first, end, M, P);
  }
}

template <int M, int L, int N>
void HybridWindow(HybridWindowState<M, L, N>& state, const float* newValues, double decay,
                  const std::array<float, M + L + N>& window, std::array<float, M + 1>& R) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return HybridWindowInLags(state, newValues, decay, window, R, LagSumsAvx2);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return HybridWindowInLags(state, newValues, decay, window, R, LagSumsSse2);
#endif
    default:
      return HybridWindowPlain(state, newValues, decay, window, R);
  }
}

namespace {

// Several analyses' lag sums, one analysis per lane: row t of the windowed
// values holds value t of every analysis, widened, so that x[n] and x[n - k]
// of all of them are two rows. Each lane's sum for lag k starts from 0 and
// adds x[n] x[n - k] in increasing n, exactly as the one-analysis kernels
// add it; the lanes hold different analyses, the registers of a pass
// different lags. No pass sums a lag beyond M, so no row below 0 is read.
using StreamRow = PlainRowsOfFour::Wide;

// Row t of the rows that `values` holds, kLanesPerRegister doubles each.
[[gnu::always_inline]] inline void LoadRow(StreamRow& row, const double* values, int t) {
  std::memcpy(&row, values + t * kLanesPerRegister, sizeof row);
}

// At each n, x[n] times its partners x[n - k] for the Lags lags k0 ..
// k0 + Lags - 1 of a pass, each product added to its lag's own sum. Each
// sum is one chain of additions; with enough lags in a pass the chains keep
// the adders busy instead of waiting on each other.
template <int Lags>
[[gnu::always_inline]] inline void LagStep(const double* rows, int n, int k0, StreamRow* sum) {
  // The partners are read from memory at each n: left to itself, the
  // compiler carries them from one n to the next in registers, and the
  // moves that shift them cost more issue slots than the loads they save.
  const double* lowest = rows + (n - k0 - (Lags - 1)) * kLanesPerRegister;
  asm("" : "+r"(lowest));
  StreamRow xn;
  LoadRow(xn, lowest, k0 + Lags - 1);
#pragma GCC unroll 16
  for (int g = 0; g < Lags; ++g) {
    StreamRow partner;
    LoadRow(partner, lowest, Lags - 1 - g);
    sum[g] = sum[g] + xn * partner;
  }
}

// The lags k0 .. k0 + Lags - 1 of x[first .. end - 1], each lag's sum into
// its row of `sums`.
template <int Lags>
[[gnu::always_inline]] inline void LagPass(const double* rows, int first, int end, int k0,
                                           double* sums) {
  StreamRow sum[Lags] = {};
  for (int n = first; n < end; ++n) LagStep<Lags>(rows, n, k0, sum);
#pragma GCC unroll 16
  for (int g = 0; g < Lags; ++g) {
    std::memcpy(sums + (k0 + g) * kLanesPerRegister, &sum[g], sizeof sum[g]);
  }
}

// LagPass for a number of lags 1 <= lags <= Lags known at run time.
template <int Lags>
[[gnu::always_inline]] inline void LagPassOf(int lags, const double* rows, int first, int end,
                                             int k0, double* sums) {
  if constexpr (Lags > 1) {
    if (lags < Lags) return LagPassOf<Lags - 1>(lags, rows, first, end, k0, sums);
  }
  LagPass<Lags>(rows, first, end, k0, sums);
}

// The lag sums 0..M of x[first .. end - 1] in passes of at most MostLags
// lags: whole passes while two or more remain, then two nearly equal ones
// (37 lags: 8, 8, 8, 7, 6; 11: 6, 5), so that no lag beyond M is summed and
// no row below 0 is read.
template <int MostLags>
[[gnu::always_inline]] inline void LagSumsOfStreams(const double* rows, int first, int end, int M,
                                                    double* sums) {
  static_assert(MostLags >= 1, "passes of at least one lag");
  int k0 = 0;
  while (k0 <= M) {
    const int left = M + 1 - k0;
    const int lags = left >= 2 * MostLags ? MostLags : left > MostLags ? (left + 1) / 2 : left;
    LagPassOf<MostLags>(lags, rows, first, end, k0, sums);
    k0 += lags;
  }
}

// Rows 0 .. length-1 of the windowed values of four analyses:
// rows[t][l] = buffers[l][t] * window[t], the product rounded to single and
// widened.
void WindowedRowsPlain(const float* const* buffers, const float* window, int length, double* rows) {
  for (int t = 0; t < length; ++t) {
    for (int l = 0; l < kLanesPerRegister; ++l) {
      rows[t * kLanesPerRegister + l] = static_cast<double>(buffers[l][t] * window[t]);
    }
  }
}

// The lag sums of A, the block [M, M + L), and B, the explicit part, for
// every lane; at most MostLags lags to a pass, or all OnePassLags lags of
// an order of that many in one (0: none).
template <int MostLags, int OnePassLags>
[[gnu::always_inline]] inline void StreamLagSumsOf(const double* rows, int M, int L, int length,
                                                   double* A, double* B) {
  if constexpr (OnePassLags > 0) {
    if (M + 1 == OnePassLags) {
      LagPass<OnePassLags>(rows, M, M + L, 0, A);
      LagPass<OnePassLags>(rows, M + L, length, 0, B);
      return;
    }
  }
  LagSumsOfStreams<MostLags>(rows, M, M + L, M, A);
  LagSumsOfStreams<MostLags>(rows, M + L, length, M, B);
}

// The rows of the windowed values.
struct StreamRows {
  alignas(32) double values[kMaxValues * kLanesPerRegister];
  double* first() { return values; }
};

// The lag sums of one block in rows of four.
constexpr int kMaxOrder = SynthesisWindowState::kOrder;
struct StreamLagSums {
  alignas(32) double values[(kMaxOrder + 1) * kLanesPerRegister];
};

// Four lags of four lanes' single-precision values as four rows, and back:
// rows[j][l] = lanes[l][k + j], widened; lanes[l][k + j] = rows[j][l],
// rounded to single.
struct PlainLagColumns {
  [[gnu::always_inline]] static void Widen(const float* const* lanes, int k, StreamRow* rows) {
    for (int j = 0; j < 4; ++j) {
      for (int l = 0; l < kLanesPerRegister; ++l) rows[j][l] = lanes[l][k + j];
    }
  }
  [[gnu::always_inline]] static void Narrow(const StreamRow* rows, float* const* lanes, int k) {
    for (int l = 0; l < kLanesPerRegister; ++l) {
      for (int j = 0; j < 4; ++j) lanes[l][k + j] = static_cast<float>(rows[j][l]);
    }
  }
};

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
// The same by one transposition of four registers of singles.
struct Avx2LagColumns {
  static_assert(kLanesPerRegister == 4, "four lags of four lanes are one square of registers");
  __attribute__((target("avx2"))) static inline void Widen(const float* const* lanes, int k,
                                                           StreamRow* rows) {
    __m128 c0 = _mm_loadu_ps(lanes[0] + k);
    __m128 c1 = _mm_loadu_ps(lanes[1] + k);
    __m128 c2 = _mm_loadu_ps(lanes[2] + k);
    __m128 c3 = _mm_loadu_ps(lanes[3] + k);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);  // c_j: lag k + j of every lane
    rows[0] = reinterpret_cast<StreamRow>(_mm256_cvtps_pd(c0));
    rows[1] = reinterpret_cast<StreamRow>(_mm256_cvtps_pd(c1));
    rows[2] = reinterpret_cast<StreamRow>(_mm256_cvtps_pd(c2));
    rows[3] = reinterpret_cast<StreamRow>(_mm256_cvtps_pd(c3));
  }
  __attribute__((target("avx2"))) static inline void Narrow(const StreamRow* rows,
                                                            float* const* lanes, int k) {
    __m128 r0 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[0]));
    __m128 r1 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[1]));
    __m128 r2 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[2]));
    __m128 r3 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[3]));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r_l: lags k .. k + 3 of lane l
    _mm_storeu_ps(lanes[0] + k, r0);
    _mm_storeu_ps(lanes[1] + k, r1);
    _mm_storeu_ps(lanes[2] + k, r2);
    _mm_storeu_ps(lanes[3] + k, r3);
  }
};
#endif

// Lags k .. k + 3 of every lane: the recursion update into `updated`, the
// corrected autocorrelation into `corrected`, as FinishWindow forms them.
template <typename Rows, typename Columns>
[[gnu::always_inline]] inline void FinishFourLags(const double* A, const double* B, int k,
                                                  const StreamRow& decays,
                                                  const float* const* recursive, StreamRow* updated,
                                                  StreamRow* corrected) {
  StreamRow older[4];
  Columns::Widen(recursive, k, older);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    StreamRow a, b;
    LoadRow(a, A, k + j);
    LoadRow(b, B, k + j);
    Rows::RoundToSingle(a, a);
    Rows::RoundToSingle(b, b);
    const StreamRow t = decays * older[j] + a;
    updated[j] = t;
    corrected[j] = t + b;  // from the unrounded t
  }
  if (k == 0) {
    // R[0] rounded to single, then raised: the product is exact in double,
    // so narrowing it rounds once, as the one-analysis update does.
    StreamRow noise;
    for (int l = 0; l < kLanesPerRegister; ++l) noise[l] = kWhiteNoiseFactor;
    Rows::RoundToSingle(corrected[0], corrected[0]);
    corrected[0] = corrected[0] * noise;
  }
}

// From the lag sums in rows: each lane's recursion update and corrected
// autocorrelation, as FinishWindow forms them one analysis at a time.
// recursive[l] and R[l] are lane l's; a lane past the analyses repeats
// analysis 0 and stores the same values to the same place again. The lags
// go in fours, the last four ending at M: formed first, from the recursion
// as it was, and stored last, they store again what the fours before them
// stored where they overlap.
template <typename Rows, typename Columns>
[[gnu::always_inline]] inline void FinishRows(const double* A, const double* B, int M, double decay,
                                              float* const* recursive, float* const* R) {
  StreamRow decays;
  for (int l = 0; l < kLanesPerRegister; ++l) decays[l] = decay;
  const int lastFour = M + 1 - 4;
  StreamRow lastUpdated[4], lastCorrected[4];
  FinishFourLags<Rows, Columns>(A, B, lastFour, decays, recursive, lastUpdated, lastCorrected);
  for (int k = 0; k < lastFour; k += 4) {
    StreamRow updated[4], corrected[4];
    FinishFourLags<Rows, Columns>(A, B, k, decays, recursive, updated, corrected);
    Columns::Narrow(updated, recursive, k);
    Columns::Narrow(corrected, R, k);
  }
  Columns::Narrow(lastUpdated, recursive, lastFour);
  Columns::Narrow(lastCorrected, R, lastFour);
}

// Rows of windowed values from one of the row builders below.
using RowBuilder = void (*)(const float* const*, const float*, int, double*);

// The whole update of four analyses on one instruction set: at most
// MostLags lags to a pass, Rows for the values' way in and out of the lanes.
template <int MostLags, int OnePassLags, typename Rows, typename Columns>
[[gnu::always_inline]] inline void StreamWindowsWith(RowBuilder build, const float* const* buffers,
                                                     const float* window, int M, int L, int length,
                                                     double decay, float* const* recursive,
                                                     float* const* R) {
  StreamRows rows;
  build(buffers, window, length, rows.first());
  StreamLagSums A, B;
  StreamLagSumsOf<MostLags, OnePassLags>(rows.first(), M, L, length, A.values, B.values);
  FinishRows<Rows, Columns>(A.values, B.values, M, decay, recursive, R);
}

// Registers of 4 lanes (16 of them): 8 lags to a pass, and the 11 lags of
// order 10 in one pass (11 sums, x[n] and a product fill 13 registers);
// two registers to a row (SSE2): 4; elsewhere 8.
void StreamWindowsPlain(const float* const* buffers, const float* window, int M, int L, int length,
                        double decay, float* const* recursive, float* const* R) {
  StreamWindowsWith<8, 0, PlainRowsOfFour, PlainLagColumns>(WindowedRowsPlain, buffers, window, M,
                                                            L, length, decay, recursive, R);
}

#if defined(QUORVEL_HAVE_SSE2_KERNELS)
void StreamWindowsSse2(const float* const* buffers, const float* window, int M, int L, int length,
                       double decay, float* const* recursive, float* const* R) {
  StreamWindowsWith<4, 0, PlainRowsOfFour, PlainLagColumns>(WindowedRowsPlain, buffers, window, M,
                                                            L, length, decay, recursive, R);
}
#endif

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
// WindowedRowsPlain eight values at a time: the four analyses' products in
// single precision, turned into rows of four. A length that is not a
// multiple of eight ends with the last eight values again, which rewrites
// rows already formed with the same values.
__attribute__((target("avx2"))) void WindowedRowsAvx2(const float* const* buffers,
                                                      const float* window, int length,
                                                      double* rows) {
  static_assert(kLanesPerRegister == 4, "one row is one register");
  for (int next = 0; next < length; next += 8) {
    const int t = next + 8 <= length ? next : length - 8;
    const __m256 w = _mm256_loadu_ps(window + t);
    const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(buffers[0] + t), w);
    const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(buffers[1] + t), w);
    const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(buffers[2] + t), w);
    const __m256 d = _mm256_mul_ps(_mm256_loadu_ps(buffers[3] + t), w);
    WidenEightRowsOfFour(a, b, c, d, rows + t * kLanesPerRegister);
  }
}

__attribute__((target("avx2"))) void StreamWindowsAvx2(const float* const* buffers,
                                                       const float* window, int M, int L,
                                                       int length, double decay,
                                                       float* const* recursive, float* const* R) {
  StreamWindowsWith<8, kGainPredictorOrder + 1, Avx2RowsOfFour, Avx2LagColumns>(
      WindowedRowsAvx2, buffers, window, M, L, length, decay, recursive, R);
}
#endif

// Four analyses' update from their buffers (oldest first) and the window:
// the windowed values and their lag sums in rows of four lanes, then each
// analysis's recursion and autocorrelation.
void StreamWindows(const float* const* buffers, const float* window, int M, int L, int length,
                   double decay, float* const* recursive, float* const* R) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return StreamWindowsAvx2(buffers, window, M, L, length, decay, recursive, R);
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return StreamWindowsSse2(buffers, window, M, L, length, decay, recursive, R);
#endif
    default:
      return StreamWindowsPlain(buffers, window, M, L, length, decay, recursive, R);
  }
}

// Up to kLanesPerRegister analyses; lanes past `count` repeat analysis 0, which
// they leave as it gives itself.
template <int M, int L, int N>
void HybridWindowLanes(HybridWindowState<M, L, N>* const* states, const float* const* newValues,
                       int count, double decay, const std::array<float, M + L + N>& window,
                       std::array<float, M + 1>* const* R) {
  constexpr int kLength = M + L + N;
  static_assert(kLength <= kMaxValues && M <= kMaxOrder, "window larger than the rows take");
  static_assert(kLength >= 8, "the rows are formed eight values at a time");
  const float* buffers[kLanesPerRegister];
  float* recursive[kLanesPerRegister];
  float* out[kLanesPerRegister];
  for (int l = 0; l < kLanesPerRegister; ++l) {
    const int s = l < count ? l : 0;
    if (l < count) SlideHybridWindow(*states[l], newValues[l]);
    buffers[l] = states[s]->buffer.data();
    recursive[l] = states[s]->recursive.data();
    out[l] = R[s]->data();
  }
  StreamWindows(buffers, window.data(), M, L, kLength, decay, recursive, out);
}

}  // namespace

template <int M, int L, int N>
void HybridWindows(HybridWindowState<M, L, N>* const* states, const float* const* newValues,
                   int count, double decay, const std::array<float, M + L + N>& window,
                   std::array<float, M + 1>* const* R) {
  for (int first = 0; first < count; first += kLanesPerRegister) {
    const int lanes = count - first < kLanesPerRegister ? count - first : kLanesPerRegister;
    HybridWindowLanes(states + first, newValues + first, lanes, decay, window, R + first);
  }
}

template void HybridWindow(SynthesisWindowState&, const float*, double,
                           const std::array<float, SynthesisWindowState::kLength>&,
                           std::array<float, SynthesisWindowState::kOrder + 1>&);
template void HybridWindow(GainWindowState&, const float*, double,
                           const std::array<float, GainWindowState::kLength>&,
                           std::array<float, GainWindowState::kOrder + 1>&);
template void HybridWindow(WeightingWindowState&, const float*, double,
                           const std::array<float, WeightingWindowState::kLength>&,
                           std::array<float, WeightingWindowState::kOrder + 1>&);

#define QUORVEL_HYBRID_WINDOWS(State)                                          \
  template void HybridWindows(State* const*, const float* const*, int, double, \
                              const std::array<float, State::kLength>&,        \
                              std::array<float, State::kOrder + 1>* const*)
QUORVEL_HYBRID_WINDOWS(SynthesisWindowState);
QUORVEL_HYBRID_WINDOWS(GainWindowState);
QUORVEL_HYBRID_WINDOWS(WeightingWindowState);
#undef QUORVEL_HYBRID_WINDOWS

}  // namespace quorvel
