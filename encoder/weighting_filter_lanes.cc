// The weighting filter's runs, several side by side. The design, which
// every kernel below follows:
// - Each output is a fixed-order chain of 20 double terms, and the feedback
//   of y makes the 5 outputs of a vector one long serial chain; independent
//   chains (a stream's two paths, and those of the other streams) are
//   therefore computed together: one stream per SIMD lane, and several
//   slices of lanes interleaved term by term. A slice is one register's
//   width W of lanes within a quad (4 lanes on AVX2, 2 on SSE2, 1 in plain
//   doubles).
// - Every lane performs exactly the operations of the run alone, in its
//   order, so each run's outputs are the same on every instruction set and
//   whatever runs share its registers.
// - A kernel is written once, templated on the width W (1, 2 or 4 lanes)
//   and the number of slices; plain doubles (W = 1) take the chains
//   output by output, which suits scalar scheduling, lane vectors term by
//   term. Four lanes run only in AVX2 functions.
// - Each chain's partial sum is held in its register at every term (Hold);
//   without, the compiler folds a chain into one expression and emits the
//   chains one after another instead of side by side.
// - Lanes past the group's count take zeros in and compute zeros, so 3
//   slices run as 4; plain doubles take no lane past the count.
#include "encoder/weighting_filter_lanes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

namespace quorvel {
namespace {

// What lanes past the group's count take in.
constexpr float kNoInput[kVectorSize] = {};

// A slice's W lanes in one value: plain doubles for one lane, else the
// compiler's vectors of W doubles.
// The lanes of `v` from value i of each of W arrays, built in registers
// and written whole.
template <typename Doubles, size_t... L>
[[gnu::always_inline]] inline void MakeLanesOf(Doubles& v, const float* const* sources, int i,
                                               std::index_sequence<L...>) {
  v = Doubles{static_cast<double>(sources[L][i])...};
}

// The lanes of `v` from 1 / sigma[l], the reciprocal in single precision,
// each lane l past `valid` from 1.
template <typename Doubles, size_t... L>
[[gnu::always_inline]] inline void ReciprocalsOf(Doubles& v, const float* sigma, int valid,
                                                 std::index_sequence<L...>) {
  v = Doubles{static_cast<double>(1.0f / (static_cast<int>(L) < valid ? sigma[L] : 1.0f))...};
}

// The form in which the target takes the outputs of the two paths and the
// reciprocals 1 / sigma: the lanes widened, unless a kernel has them in
// single precision (see Rows<4>).
template <int W>
struct TargetForm {
  using Type = typename VectorLanes<W>::Doubles;
};

#if defined(QUORVEL_HAVE_AVX2_KERNELS)
// The four-lane target takes its operands in single precision: the
// outputs as their rounding leaves them, before they are widened back,
// and the target at unit gain computed there, which gives the same values
// as in double rounded once (both are the correctly rounded single
// results) with a fraction of the conversions.
template <>
struct TargetForm<4> {
  using Type = __m128;
};
#endif

template <int W>
struct Rows {
  using Doubles = typename VectorLanes<W>::Doubles;
  using Floats = typename VectorLanes<W>::Floats;
  using Single = typename TargetForm<W>::Type;
  // Each lane rounded to single and widened back, as a stored output is.
  [[gnu::always_inline]] static void Round(const Doubles& sum, Doubles& y) {
    y = __builtin_convertvector(__builtin_convertvector(sum, Floats), Doubles);
  }
  // Round, and the output in the target's form.
  [[gnu::always_inline]] static void RoundKeeping(const Doubles& sum, Doubles& y, Single& kept) {
    Round(sum, y);
    kept = y;
  }
  // The target at unit gain, u = (1 / sigma) (w - z): w and z are singles,
  // as is 1 / sigma, so each difference and product in double, rounded
  // once to single, is its single-precision result.
  [[gnu::always_inline]] static void UnitTarget(const Single& w, const Single& z,
                                                const Single& reciprocal, Doubles& u) {
    Doubles t;
    Round(w - z, t);
    Round(reciprocal * t, u);
  }
  // rows[k] = value k of each lane's vector, widened.
  [[gnu::always_inline]] static void Gather(const float* const (&sources)[W],
                                            Doubles (&rows)[kVectorSize]) {
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      MakeLanesOf(rows[k], sources, k, std::make_index_sequence<W>());
    }
  }
  // Lane l's vector, rounded to single, into vectors[l] for l < valid.
  [[gnu::always_inline]] static void Scatter(const Doubles (&rows)[kVectorSize],
                                             float (*vectors)[kVectorSize], int valid) {
#pragma GCC unroll 4
    for (int l = 0; l < W; ++l) {
      if (l >= valid) break;
#pragma GCC unroll 5
      for (int k = 0; k < kVectorSize; ++k) vectors[l][k] = static_cast<float>(rows[k][l]);
    }
  }
  [[gnu::always_inline]] static void Reciprocals(const float* sigma, int valid, Single& v) {
    ReciprocalsOf(v, sigma, valid, std::make_index_sequence<W>());
  }
  // Where a partial sum is complete: see Rows<4>.
  [[gnu::always_inline]] static void Hold(Doubles&) {}
};

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

// Four lanes in AVX2 functions: one conversion each way takes a register
// whole (the compiler's own would widen back in two halves through memory,
// in the middle of the serial chain) and four vectors pass between streams
// and lanes by a 4 x 4 transpose of their first four values.

__attribute__((target("avx2"))) inline void GatherFour(const float* const* sources,
                                                       VectorLanes<4>::Doubles* rows) {
  __m128 r0 = _mm_loadu_ps(sources[0]);
  __m128 r1 = _mm_loadu_ps(sources[1]);
  __m128 r2 = _mm_loadu_ps(sources[2]);
  __m128 r3 = _mm_loadu_ps(sources[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r_k: value k of each stream
  const __m128 last = _mm_setr_ps(sources[0][4], sources[1][4], sources[2][4], sources[3][4]);
  const __m128 row[kVectorSize] = {r0, r1, r2, r3, last};
  for (int k = 0; k < kVectorSize; ++k) {
    rows[k] = reinterpret_cast<VectorLanes<4>::Doubles>(_mm256_cvtps_pd(row[k]));
  }
}

__attribute__((target("avx2"))) inline void ScatterFour(const VectorLanes<4>::Doubles* rows,
                                                        float (*vectors)[kVectorSize], int valid) {
  __m128 r0 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[0]));
  __m128 r1 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[1]));
  __m128 r2 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[2]));
  __m128 r3 = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[3]));
  float last[4];
  _mm_storeu_ps(last, _mm256_cvtpd_ps(reinterpret_cast<__m256d>(rows[4])));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r_l: values 0..3 of lane l
  const __m128 column[4] = {r0, r1, r2, r3};
  for (int l = 0; l < 4 && l < valid; ++l) {
    _mm_storeu_ps(vectors[l], column[l]);
    vectors[l][4] = last[l];
  }
}

template <>
[[gnu::always_inline]] inline void Rows<4>::Round(const Doubles& sum, Doubles& y) {
  Avx2RowsOfFour::RoundToSingle(y, sum);
}

__attribute__((target("avx2"))) inline void RoundKeepingFour(const VectorLanes<4>::Doubles& sum,
                                                             VectorLanes<4>::Doubles& y,
                                                             __m128& kept) {
  kept = _mm256_cvtpd_ps(reinterpret_cast<__m256d>(sum));
  y = reinterpret_cast<VectorLanes<4>::Doubles>(_mm256_cvtps_pd(kept));
}

template <>
[[gnu::always_inline]] inline void Rows<4>::RoundKeeping(const Doubles& sum, Doubles& y,
                                                         __m128& kept) {
  RoundKeepingFour(sum, y, kept);
}

__attribute__((target("avx2"))) inline void UnitTargetFour(__m128 w, __m128 z, __m128 reciprocal,
                                                           VectorLanes<4>::Doubles& u) {
  u = reinterpret_cast<VectorLanes<4>::Doubles>(
      _mm256_cvtps_pd(_mm_mul_ps(reciprocal, _mm_sub_ps(w, z))));
}

template <>
[[gnu::always_inline]] inline void Rows<4>::UnitTarget(const __m128& w, const __m128& z,
                                                       const __m128& reciprocal, Doubles& u) {
  UnitTargetFour(w, z, reciprocal, u);
}

__attribute__((target("avx2"))) inline void ReciprocalsFour(const float* sigma, int valid,
                                                            __m128& v) {
  const __m128 divisors = _mm_setr_ps(sigma[0], valid > 1 ? sigma[1] : 1.0f,
                                      valid > 2 ? sigma[2] : 1.0f, valid > 3 ? sigma[3] : 1.0f);
  v = _mm_div_ps(_mm_set1_ps(1.0f), divisors);
}

template <>
[[gnu::always_inline]] inline void Rows<4>::Reciprocals(const float* sigma, int valid, __m128& v) {
  ReciprocalsFour(sigma, valid, v);
}

// A chain's partial sum, held in its register at each term.
__attribute__((target("avx2"))) inline void HoldFour(VectorLanes<4>::Doubles& sum) {
  asm("" : "+x"(sum));
}

template <>
[[gnu::always_inline]] inline void Rows<4>::Hold(Doubles& sum) {
  HoldFour(sum);
}

template <>
[[gnu::always_inline]] inline void Rows<4>::Gather(const float* const (&sources)[4],
                                                   Doubles (&rows)[kVectorSize]) {
  GatherFour(sources, rows);
}

template <>
[[gnu::always_inline]] inline void Rows<4>::Scatter(const Doubles (&rows)[kVectorSize],
                                                    float (*vectors)[kVectorSize], int valid) {
  ScatterFour(rows, vectors, valid);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

template <>
struct Rows<1> {
  using Doubles = double;
  using Single = double;
  static void Round(double sum, double& y) { y = static_cast<float>(sum); }
  static void RoundKeeping(double sum, double& y, double& kept) {
    kept = y = static_cast<float>(sum);
  }
  static void UnitTarget(double w, double z, double reciprocal, double& u) {
    u = static_cast<float>(reciprocal * static_cast<float>(w - z));
  }
  static void Gather(const float* const (&sources)[1], double (&rows)[kVectorSize]) {
    for (int k = 0; k < kVectorSize; ++k) rows[k] = sources[0][k];
  }
  static void Scatter(const double (&rows)[kVectorSize], float (*vectors)[kVectorSize], int) {
    for (int k = 0; k < kVectorSize; ++k) vectors[0][k] = static_cast<float>(rows[k]);
  }
  static void Reciprocals(const float* sigma, int, double& v) { v = 1.0f / sigma[0]; }
  static void Hold(double&) {}
};

// The per-stream arrays of the W lanes from `lane` on; lanes past the
// group's count read kNoInput.
template <int W>
[[gnu::always_inline]] inline void SourcesOf(const float* const* arrays, int lane, int count,
                                             const float* (&sources)[W]) {
#pragma GCC unroll 4
  for (int l = 0; l < W; ++l) {
    sources[l] = W == 1 || lane + l < count ? arrays[lane + l] : kNoInput;
  }
}

// A slice of W lanes of a quad: row r of the quad read and written at the
// slice's lanes, the kernels' loads and stores going straight to the quad.
struct Slice {
  double* at;  // the slice's first lane in the quad's first row

  template <typename Doubles>
  [[gnu::always_inline]] void Load(Doubles& v, int row) const {
    std::memcpy(&v, at + kLanesPerRegister * row, sizeof v);
  }
  template <typename Doubles>
  [[gnu::always_inline]] void Store(int row, const Doubles& v) const {
    std::memcpy(at + kLanesPerRegister * row, &v, sizeof v);
  }
};

// The slice of the W lanes from `lane` on.
inline Slice SliceAt(WeightingLanes& lanes, int lane) {
  return {&lanes.quads[lane / kLanesPerRegister].N[0].lane[lane % kLanesPerRegister]};
}

// The slices of `width` lanes that `count` lanes fill.
constexpr int SlicesOf(int count, int width) { return (count + width - 1) / width; }

// The rows of a quad, counted in LaneRows from its start.
constexpr int kNRow = 0;
constexpr int kDRow = kNRow + kWeightingOrder + 1;
constexpr int kInputRow = kDRow + kWeightingOrder + 1;
constexpr int kOutputRow = kInputRow + kWeightingPaths * kWeightingOrder;
constexpr int kImpulseRow = kOutputRow + kWeightingPaths * kWeightingOrder;
constexpr int kZeroInputRow = kImpulseRow + kVectorSize;
static_assert(sizeof(WeightingQuad) == (kZeroInputRow + kVectorSize) * sizeof(LaneRow),
              "the quad is its rows and nothing else");

// Term i of output k of chain c: N_i x(t-i) added, or with Output D_i
// y(t-i) subtracted; values before the vector come from the path's memory,
// later ones from the vector's own, `within`.
template <bool Output, int C, int Paths, typename Doubles>
[[gnu::always_inline]] inline void Term(Doubles& sum, const Slice& slice, int c, int k, int i,
                                        const Doubles (&within)[C][kVectorSize]) {
  Doubles coefficient;
  Doubles past;
  slice.Load(coefficient, (Output ? kDRow : kNRow) + i);
  if (i <= k) {
    past = within[c][k - i];
  } else {
    slice.Load(past, (Output ? kOutputRow : kInputRow) + (c % Paths + 1) * kWeightingOrder + k - i);
  }
  if (Output) {
    sum = sum - coefficient * past;
  } else {
    sum = sum + coefficient * past;
  }
}

// The x and N terms of chain c's 5 outputs, which need no output of the
// vector: sums[k] = x(t) + N1 x(t-1) + .. + N10 x(t-10) for the vector's
// t. The 5 sums grow side by side, term i of each taken together: N_i is
// then loaded once for all 5, and the values x(t-i) slide by one from term
// to term, so each is loaded once.
template <int W, int C, int Paths, typename Doubles>
[[gnu::always_inline]] inline void InputTerms(const Slice& slice, int c,
                                              const Doubles (&x)[kVectorSize],
                                              Doubles (&sums)[kVectorSize]) {
  const int past = kInputRow + (c % Paths + 1) * kWeightingOrder;
  // window[k] = x(t-i) of output k at term i.
  Doubles window[kVectorSize];
  slice.Load(window[0], past - 1);
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    sums[k] = x[k];
    if (k > 0) window[k] = x[k - 1];
  }
#pragma GCC unroll 10
  for (int i = 1; i <= kWeightingOrder; ++i) {
    Doubles coefficient;
    slice.Load(coefficient, kNRow + i);
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      sums[k] = sums[k] + coefficient * window[k];
      Rows<W>::Hold(sums[k]);
    }
    if (i < kWeightingOrder) {
#pragma GCC unroll 5
      for (int k = kVectorSize - 1; k > 0; --k) window[k] = window[k - 1];
      slice.Load(window[0], past - 1 - i);
    }
  }
}

// Terms 1..terms of output k of every chain, taken term by term across the
// chains and each partial sum held: the x and N terms, or with Output the D
// terms.
template <bool Output, int W, int C, int Paths, typename Doubles>
[[gnu::always_inline]] inline void TermsSideBySide(Doubles (&sum)[C],
                                                   const Slice (&slice)[C / Paths], int k,
                                                   int terms,
                                                   const Doubles (&values)[C][kVectorSize]) {
#pragma GCC unroll 10
  for (int i = 1; i <= terms; ++i) {
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
      Term<Output, C, Paths>(sum[c], slice[c / Paths], c, k, i, values);
      Rows<W>::Hold(sum[c]);
    }
  }
}

// The 5 outputs of C chains side by side, each lane's sum in its own order:
// output k is x(t) + N1 x(t-1) + .. + N10 x(t-10) - D1 y(t-1) - .. - D10
// y(t-10), rounded to single. Chain c runs path c % Paths of slice c / Paths
// on the vector x[c]. With memory, the values before the vector come
// from the path's memory. Without, only the terms within the vector enter:
// a zero memory adds no terms at all, not zero-valued ones, which could
// turn a -0 sum into +0. With memory, lane vectors take the x and N terms
// of all 5 outputs, which need no output, first (InputTerms), and only the
// D terms wait for y(t-1).
template <int W, int C, int Paths, bool Memory, typename Doubles>
[[gnu::always_inline]] inline void RunChains(const Slice (&slice)[C / Paths],
                                             const Doubles (&x)[C][kVectorSize],
                                             Doubles (&y)[C][kVectorSize],
                                             typename Rows<W>::Single (&kept)[C][kVectorSize]) {
  if constexpr (W == 1) {
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      const int terms = Memory ? kWeightingOrder : k;
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) {
        Doubles sum = x[c][k];
#pragma GCC unroll 10
        for (int i = 1; i <= terms; ++i) Term<false, C, Paths>(sum, slice[c / Paths], c, k, i, x);
#pragma GCC unroll 10
        for (int i = 1; i <= terms; ++i) Term<true, C, Paths>(sum, slice[c / Paths], c, k, i, y);
        Rows<W>::RoundKeeping(sum, y[c][k], kept[c][k]);
      }
    }
  } else if constexpr (!Memory) {
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      Doubles sum[C];
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) sum[c] = x[c][k];
      TermsSideBySide<false, W, C, Paths>(sum, slice, k, k, x);
      TermsSideBySide<true, W, C, Paths>(sum, slice, k, k, y);
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) Rows<W>::RoundKeeping(sum[c], y[c][k], kept[c][k]);
    }
  } else {
    Doubles ahead[C][kVectorSize];
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
      InputTerms<W, C, Paths>(slice[c / Paths], c, x[c], ahead[c]);
    }
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      Doubles sum[C];
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) sum[c] = ahead[c][k];
      TermsSideBySide<true, W, C, Paths>(sum, slice, k, kWeightingOrder, y);
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) Rows<W>::RoundKeeping(sum[c], y[c][k], kept[c][k]);
    }
  }
}

// Path `path` of a slice's memory moved on by a vector: the 5 newest
// inputs become x, the 5 newest outputs y.
template <typename Doubles>
[[gnu::always_inline]] inline void MoveOn(const Slice& slice, int path,
                                          const Doubles (&x)[kVectorSize],
                                          const Doubles (&y)[kVectorSize]) {
  const int input = kInputRow + path * kWeightingOrder;
  const int output = kOutputRow + path * kWeightingOrder;
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    Doubles v;
    slice.Load(v, input + kVectorSize + k);
    slice.Store(input + k, v);
    slice.Load(v, output + kVectorSize + k);
    slice.Store(output + k, v);
  }
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    slice.Store(input + kVectorSize + k, x[k]);
    slice.Store(output + kVectorSize + k, y[k]);
  }
}

// Both paths of `Slices` slices of W lanes, from lane `first` on, through
// one vector, and the slices' search targets: chain 2n + p is path p of
// slice n.
template <int W, int Slices>
[[gnu::always_inline]] inline void TargetSlices(WeightingLanes& lanes, int first,
                                                const float* const* x, const float* const* q,
                                                const float* sigma, float (*p)[kVectorSize]) {
  using L = Rows<W>;
  using Doubles = typename L::Doubles;
  constexpr int kChains = kWeightingPaths * Slices;
  const float* const* const paths[kWeightingPaths] = {x, q};
  Slice slice[Slices];
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) slice[n] = SliceAt(lanes, first + n * W);
  Doubles in[kChains][kVectorSize];
  Doubles out[kChains][kVectorSize];
  typename L::Single kept[kChains][kVectorSize];
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) {
#pragma GCC unroll 2
    for (int path = 0; path < kWeightingPaths; ++path) {
      const float* sources[W];
      SourcesOf<W>(paths[path], first + n * W, lanes.count, sources);
      L::Gather(sources, in[kWeightingPaths * n + path]);
    }
  }
  RunChains<W, kChains, kWeightingPaths, true>(slice, in, out, kept);
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) {
    const int lane = first + n * W;
    const Doubles(&w)[kVectorSize] = out[kWeightingPaths * n + kInputPath];
    const Doubles(&z)[kVectorSize] = out[kWeightingPaths * n + kReconstructionPath];
    MoveOn(slice[n], kInputPath, in[kWeightingPaths * n + kInputPath], w);
    typename L::Single reciprocal;
    L::Reciprocals(sigma + lane, lanes.count - lane, reciprocal);
    Doubles u[kVectorSize];
    Doubles h[kVectorSize];
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      slice[n].Store(kZeroInputRow + k, z[k]);
      L::UnitTarget(kept[kWeightingPaths * n + kInputPath][k],
                    kept[kWeightingPaths * n + kReconstructionPath][k], reciprocal, u[k]);
      slice[n].Load(h[k], kImpulseRow + k);
    }
    // Each sum from +0.0 in increasing j, as alone.
    Doubles target[kVectorSize];
#pragma GCC unroll 5
    for (int i = 0; i < kVectorSize; ++i) {
      Doubles sum = Doubles{};
#pragma GCC unroll 5
      for (int j = i; j < kVectorSize; ++j) sum = sum + h[j - i] * u[j];
      target[i] = sum;
    }
    L::Scatter(target, p + lane, lanes.count - lane);
  }
}

// The zero-state responses out[n] of `Slices` slices slice[n] of W lanes,
// from lane `first` on, to their streams' x[s]: only coefficients 1..4 of the
// lanes' filters take part.
template <int W, int Slices, typename Doubles, typename Single>
[[gnu::always_inline]] inline void ZeroStateChains(WeightingLanes& lanes, int first,
                                                   const float* const* x, Slice (&slice)[Slices],
                                                   Doubles (&out)[Slices][kVectorSize],
                                                   Single (&kept)[Slices][kVectorSize]) {
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) slice[n] = SliceAt(lanes, first + n * W);
  Doubles in[Slices][kVectorSize];
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) {
    const float* sources[W];
    SourcesOf<W>(x, first + n * W, lanes.count, sources);
    Rows<W>::Gather(sources, in[n]);
  }
  RunChains<W, Slices, 1, false>(slice, in, out, kept);
}

// The reconstruction path of `Slices` slices of W lanes, from lane `first`
// on, moved on by one vector.
template <int W, int Slices>
[[gnu::always_inline]] inline void AdvanceSlices(WeightingLanes& lanes, int first,
                                                 const float* const* x, const float* const* r) {
  using L = Rows<W>;
  using Doubles = typename L::Doubles;
  Slice slice[Slices];
  Doubles out[Slices][kVectorSize];
  typename L::Single kept[Slices][kVectorSize];
  ZeroStateChains<W, Slices>(lanes, first, x, slice, out, kept);
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) {
    const float* limited[W];
    SourcesOf<W>(r, first + n * W, lanes.count, limited);
    Doubles samples[kVectorSize];
    Doubles outputs[kVectorSize];
    L::Gather(limited, samples);
#pragma GCC unroll 5
    for (int k = 0; k < kVectorSize; ++k) {
      Doubles z;
      slice[n].Load(z, kZeroInputRow + k);
      // z and the zero-state output are singles: their sum in double,
      // rounded once to single, is their single-precision sum.
      L::Round(z + out[n][k], outputs[k]);
    }
    MoveOn(slice[n], kReconstructionPath, samples, outputs);
  }
}

// The zero-state responses of `Slices` slices of W lanes, from lane
// `first` on, to their streams' x[s], into y[s].
template <int W, int Slices>
[[gnu::always_inline]] inline void ZeroStateSlices(WeightingLanes& lanes, int first,
                                                   const float* const* x, float (*y)[kVectorSize]) {
  using L = Rows<W>;
  using Doubles = typename L::Doubles;
  Slice slice[Slices];
  Doubles out[Slices][kVectorSize];
  typename L::Single kept[Slices][kVectorSize];
  ZeroStateChains<W, Slices>(lanes, first, x, slice, out, kept);
#pragma GCC unroll 4
  for (int n = 0; n < Slices; ++n) {
    const int lane = first + n * W;
    L::Scatter(out[n], y + lane, lanes.count - lane);
  }
}

// The plain kernels stay functions of their own, one per width and count,
// as the AVX2 ones are: inlined into the dispatch they only grow it.
template <int W, int Slices>
[[gnu::noinline]] void TargetPlain(WeightingLanes& lanes, int first, const float* const* x,
                                   const float* const* q, const float* sigma,
                                   float (*p)[kVectorSize]) {
  TargetSlices<W, Slices>(lanes, first, x, q, sigma, p);
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

template <int Slices>
__attribute__((target("avx2"))) void TargetAvx2(WeightingLanes& lanes, int first,
                                                const float* const* x, const float* const* q,
                                                const float* sigma, float (*p)[kVectorSize]) {
  TargetSlices<4, Slices>(lanes, first, x, q, sigma, p);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

// The memoryless runs' kernels for each width: Plain<W, Slices> in plain
// functions, Avx2<Slices> (four lanes) in AVX2 functions.
struct AdvanceKernel {
  template <int W, int Slices>
  [[gnu::noinline]] static void Plain(WeightingLanes& lanes, int first, const float* const* x,
                                      const float* const* r) {
    AdvanceSlices<W, Slices>(lanes, first, x, r);
  }
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  template <int Slices>
  __attribute__((target("avx2"))) static void Avx2(WeightingLanes& lanes, int first,
                                                   const float* const* x, const float* const* r) {
    AdvanceSlices<4, Slices>(lanes, first, x, r);
  }
#endif
};

struct ZeroStateKernel {
  template <int W, int Slices>
  [[gnu::noinline]] static void Plain(WeightingLanes& lanes, int first, const float* const* x,
                                      float (*y)[kVectorSize]) {
    ZeroStateSlices<W, Slices>(lanes, first, x, y);
  }
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  template <int Slices>
  __attribute__((target("avx2"))) static void Avx2(WeightingLanes& lanes, int first,
                                                   const float* const* x, float (*y)[kVectorSize]) {
    ZeroStateSlices<4, Slices>(lanes, first, x, y);
  }
#endif
};

// run(first lane, slices as a constant) over the group's lanes, at most
// the largest of Counts slices of W lanes at a time: three run as four, or
// as two and one in plain doubles.
template <int W, int... Counts, typename Run>
void InSlices(int count, Run run) {
  constexpr int kMost = std::max({Counts...});
  const int total = SlicesOf(count, W);
  for (int u = 0; u < total;) {
    const int left = total - u;
    const int chunk = left >= 4 || (left == 3 && W > 1) ? 4 : left >= 2 ? 2 : 1;
    const int taken = std::min(chunk, kMost);
    WithCount<Counts...>(taken, [&](auto slices) { run(u * W, slices); });
    u += taken;
  }
}

// A memoryless run's Kernel over the group's lanes, at the width of the
// active instruction set.
template <typename Kernel, typename... Args>
void RunMemoryless(WeightingLanes& lanes, Args... args) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      return InSlices<4, 1, 2, 4>(lanes.count, [&](int first, auto slices) {
        Kernel::template Avx2<slices()>(lanes, first, args...);
      });
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return InSlices<2, 1, 2, 4>(lanes.count, [&](int first, auto slices) {
        Kernel::template Plain<2, slices()>(lanes, first, args...);
      });
#endif
    default:
      return InSlices<1, 1, 2, 4>(lanes.count, [&](int first, auto slices) {
        Kernel::template Plain<1, slices()>(lanes, first, args...);
      });
  }
}

}  // namespace

void ClearWeightingLanes(WeightingLanes& lanes, int count) {
  std::memset(static_cast<void*>(lanes.quads), 0, sizeof lanes.quads);
  lanes.count = count;
}

void EnterWeightingCoefficients(WeightingLanes& lanes, int s, const WeightingCoefficientSet& N,
                                const WeightingCoefficientSet& D) {
  WeightingQuad& quad = lanes.quads[s / kLanesPerRegister];
  const int l = s % kLanesPerRegister;
  for (int i = 0; i <= kWeightingOrder; ++i) {
    quad.N[i].lane[l] = N[i];
    quad.D[i].lane[l] = D[i];
  }
}

void EnterWeightingMemory(WeightingLanes& lanes, int s, WeightingPath path,
                          const PoleZeroMemory& memory) {
  WeightingQuad& quad = lanes.quads[s / kLanesPerRegister];
  const int l = s % kLanesPerRegister;
  for (int i = 0; i < kWeightingOrder; ++i) {
    quad.input[path][kWeightingOrder - 1 - i].lane[l] = memory.input[i];
    quad.output[path][kWeightingOrder - 1 - i].lane[l] = memory.output[i];
  }
}

void LeaveWeightingMemory(const WeightingLanes& lanes, int s, WeightingPath path,
                          PoleZeroMemory& memory) {
  const WeightingQuad& quad = lanes.quads[s / kLanesPerRegister];
  const int l = s % kLanesPerRegister;
  for (int i = 0; i < kWeightingOrder; ++i) {
    memory.input[i] = static_cast<float>(quad.input[path][kWeightingOrder - 1 - i].lane[l]);
    memory.output[i] = static_cast<float>(quad.output[path][kWeightingOrder - 1 - i].lane[l]);
  }
}

void EnterImpulseResponse(WeightingLanes& lanes, int s, const std::array<float, kVectorSize>& h) {
  WeightingQuad& quad = lanes.quads[s / kLanesPerRegister];
  for (int k = 0; k < kVectorSize; ++k) quad.h[k].lane[s % kLanesPerRegister] = h[k];
}

void SearchTargetLanes(WeightingLanes& lanes, const float* const* x, const float* const* q,
                       const float* sigma, float (*p)[kVectorSize]) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      // Two slices, four chains, at a time: as many as the registers
      // hold side by side.
      return InSlices<4, 1, 2>(lanes.count, [&](int first, auto slices) {
        TargetAvx2<slices()>(lanes, first, x, q, sigma, p);
      });
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      return InSlices<2, 1, 2, 4>(lanes.count, [&](int first, auto slices) {
        TargetPlain<2, slices()>(lanes, first, x, q, sigma, p);
      });
#endif
    default:
      return InSlices<1, 1, 2, 4>(lanes.count, [&](int first, auto slices) {
        TargetPlain<1, slices()>(lanes, first, x, q, sigma, p);
      });
  }
}

void AdvanceReconstructionLanes(WeightingLanes& lanes, const float* const* x,
                                const float* const* r) {
  RunMemoryless<AdvanceKernel>(lanes, x, r);
}

void WeightingZeroStates(const WeightingCoefficientSet* const* N,
                         const WeightingCoefficientSet* const* D, const float* const* x,
                         float (*y)[kVectorSize], int count) {
  // Only the rows that a zero-state response reads: coefficients 1..4, and
  // zeros in the lanes past the count that the slices take.
  constexpr int kTaps = kVectorSize - 1;
  WeightingLanes lanes;
  lanes.count = count;
  const int lanesTaken =
      WithCount<1, 2, 4>(QuadsOf(count), [](auto quads) { return quads(); }) * kLanesPerRegister;
  for (int s = 0; s < lanesTaken; ++s) {
    WeightingQuad& quad = lanes.quads[s / kLanesPerRegister];
    const int l = s % kLanesPerRegister;
    for (int i = 1; i <= kTaps; ++i) {
      quad.N[i].lane[l] = s < count ? (*N[s])[i] : 0.0;
      quad.D[i].lane[l] = s < count ? (*D[s])[i] : 0.0;
    }
  }
  RunMemoryless<ZeroStateKernel>(lanes, x, y);
}

}  // namespace quorvel
