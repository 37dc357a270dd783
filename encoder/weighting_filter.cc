// The weighting filter's runs, several side by side. Each output is a
// fixed-order chain of 20 double terms, and the feedback of y makes the 5
// outputs of a vector one long serial chain; independent runs (a stream's
// input and its zero-input response, and those of the other streams) are
// therefore computed together: one run per SIMD lane, and several lane
// groups interleaved term by term. Every lane performs exactly the
// operations of the run alone, in its order, so each run's outputs are the
// same on every instruction set and whatever runs share its registers.
#include "encoder/weighting_filter.h"

#include <cstddef>
#include <utility>

#include "processor/instruction_set.h"
#include "processor/vector_lanes.h"

namespace quorvel {
namespace {

// Values before the vector that the filter reaches, plus the vector's own.
constexpr int kSpan = kWeightingOrder + kVectorSize;

// W runs in the lanes of one value: plain doubles for one lane, else the
// compiler's vectors of W doubles.
template <int W>
struct Lanes {
  using Doubles = typename VectorLanes<W>::Doubles;
  using Floats = typename VectorLanes<W>::Floats;
  [[gnu::always_inline]] static float Get(const Doubles& v, int lane) {
    return static_cast<float>(v[lane]);
  }
  // Each lane rounded to single and widened back, as a stored output is.
  [[gnu::always_inline]] static void Round(const Doubles& sum, Doubles& y) {
    y = __builtin_convertvector(__builtin_convertvector(sum, Floats), Doubles);
  }
};

template <>
struct Lanes<1> {
  using Doubles = double;
  static float Get(double v, int) { return static_cast<float>(v); }
  static void Round(double sum, double& y) { y = static_cast<float>(sum); }
};

// The lanes of `v` from value i of each of W arrays, built in registers
// and written whole.
template <typename Doubles, size_t... L>
[[gnu::always_inline]] inline void MakeLanesOf(Doubles& v, const float* const* sources, int i,
                                               std::index_sequence<L...>) {
  v = Doubles{static_cast<double>(sources[L][i])...};
}

template <int W, typename Doubles>
[[gnu::always_inline]] inline void MakeLanes(Doubles& v, const float* const* sources, int i) {
  MakeLanesOf(v, sources, i, std::make_index_sequence<W>());
}

// One signal of a stream in the lane forms.
struct SignalRun {
  const WeightingCoefficientSet* N;
  const WeightingCoefficientSet* D;
  const PoleZeroMemory* memory;
  const float* x;
  float* y;
};

// The coefficients of G groups of W runs, widened; lanes past `count` repeat
// the last run, and their results are dropped.
template <int W, int G>
struct LaneCoefficients {
  using Doubles = typename Lanes<W>::Doubles;
  Doubles N[G][kWeightingOrder + 1];
  Doubles D[G][kWeightingOrder + 1];
};

template <int W, int G>
[[gnu::always_inline]] inline int RunOfLane(int g, int lane, int count) {
  const int r = g * W + lane;
  return r < count ? r : count - 1;
}

template <int W, int G, typename Run>
[[gnu::always_inline]] inline void LoadCoefficients(const Run* runs, int count,
                                                    LaneCoefficients<W, G>& c) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const float* N[W];
    const float* D[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      const Run& run = runs[RunOfLane<W, G>(g, lane, count)];
      N[lane] = run.N->data();
      D[lane] = run.D->data();
    }
#pragma GCC unroll 16
    for (int i = 0; i <= kWeightingOrder; ++i) {
      MakeLanes<W>(c.N[g][i], N, i);
      MakeLanes<W>(c.D[g][i], D, i);
    }
  }
}

// The 5 inputs of every run's vector into the lanes of x[g][first..first+4].
template <int W, int G, typename Run, typename Doubles, int Span>
[[gnu::always_inline]] inline void LoadVectors(const Run* runs, int count, Doubles (&x)[G][Span],
                                               int first) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const float* vector[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) vector[lane] = runs[RunOfLane<W, G>(g, lane, count)].x;
#pragma GCC unroll 16
    for (int k = 0; k < kVectorSize; ++k) MakeLanes<W>(x[g][first + k], vector, k);
  }
}

// Each run's 5 outputs from its lane of y; the repeated lanes are dropped.
template <int W, int G, typename Run, typename Doubles>
[[gnu::always_inline]] inline void StoreOutputs(const Doubles (&y)[G][kVectorSize], const Run* runs,
                                                int count) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      if (g * W + lane >= count) break;
#pragma GCC unroll 16
      for (int k = 0; k < kVectorSize; ++k) {
        runs[g * W + lane].y[k] = Lanes<W>::Get(y[g][k], lane);
      }
    }
  }
}

// The 5 outputs of G lane groups side by side, each lane's sum in its own
// order: output k is x(t) + N1 x(t-1) + .. + N10 x(t-10) - D1 y(t-1) - ..
// - D10 y(t-10), rounded to single. With memory, x holds the 10 inputs
// before the vector (oldest first) and then the vector's 5, and older the
// 10 outputs before it. Without, x holds the vector alone and only the
// terms within the vector enter: a zero memory adds no terms at all, not
// zero-valued ones, which could turn a -0 sum into +0.
template <int W, int G, bool Memory, typename Doubles, int Span>
[[gnu::always_inline]] inline void RunLanes(
    const LaneCoefficients<W, G>& c, const Doubles (&x)[G][Span],
    const typename Lanes<W>::Doubles (*older)[kWeightingOrder], Doubles (&y)[G][kVectorSize]) {
  constexpr int kFirst = Memory ? kWeightingOrder : 0;
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    const int t = kFirst + k;
    Doubles sum[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) sum[g] = x[g][t];
    const int terms = Memory ? kWeightingOrder : k;
#pragma GCC unroll 10
    for (int i = 1; i <= terms; ++i) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) sum[g] = sum[g] + c.N[g][i] * x[g][t - i];
    }
#pragma GCC unroll 10
    for (int i = 1; i <= terms; ++i) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        sum[g] = sum[g] - c.D[g][i] * (i <= k ? y[g][k - i] : older[g][t - i]);
      }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) Lanes<W>::Round(sum[g], y[g][k]);
  }
}

// Up to W x G runs from their memories.
template <int W, int G>
[[gnu::always_inline]] inline void FilterInLanes(const SignalRun* runs, int count) {
  using L = Lanes<W>;
  using Doubles = typename L::Doubles;
  LaneCoefficients<W, G> c;
  LoadCoefficients<W, G>(runs, count, c);
  Doubles x[G][kSpan];
  Doubles older[G][kWeightingOrder];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const float* input[W];
    const float* output[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      const SignalRun& run = runs[RunOfLane<W, G>(g, lane, count)];
      input[lane] = run.memory->input.data();
      output[lane] = run.memory->output.data();
    }
#pragma GCC unroll 16
    for (int i = 0; i < kWeightingOrder; ++i) {
      MakeLanes<W>(x[g][kWeightingOrder - 1 - i], input, i);
      MakeLanes<W>(older[g][kWeightingOrder - 1 - i], output, i);
    }
  }
  LoadVectors<W, G>(runs, count, x, kWeightingOrder);
  Doubles y[G][kVectorSize];
  RunLanes<W, G, true>(c, x, older, y);
  StoreOutputs<W, G>(y, runs, count);
}

// The same runs with zero memory.
template <int W, int G>
[[gnu::always_inline]] inline void ZeroStatesInLanes(const WeightingRun* runs, int count) {
  using L = Lanes<W>;
  using Doubles = typename L::Doubles;
  LaneCoefficients<W, G> c;
  LoadCoefficients<W, G>(runs, count, c);
  Doubles x[G][kVectorSize];
  LoadVectors<W, G>(runs, count, x, 0);
  Doubles y[G][kVectorSize];
  RunLanes<W, G, false>(c, x, nullptr, y);
  StoreOutputs<W, G>(y, runs, count);
}

template <int W, int G>
void FilterPlain(const SignalRun* runs, int count) {
  FilterInLanes<W, G>(runs, count);
}

// One run in plain doubles, as the plain instruction set and a lone stream
// take it: x holds the 10 inputs before the vector (oldest first) and the
// vector's 5, older the 10 outputs before it; the new outputs are kept
// apart so that they can stay in registers between one output and the next.
struct Coefficients {
  double N[kWeightingOrder + 1];
  double D[kWeightingOrder + 1];
};

struct FilterRun {
  double x[kSpan];
  double older[kWeightingOrder];
  double y[kVectorSize];
  float* out;
};

[[gnu::always_inline]] inline void Widen(const WeightingCoefficientSet& N,
                                         const WeightingCoefficientSet& D, Coefficients& c) {
  for (int i = 0; i <= kWeightingOrder; ++i) {
    c.N[i] = N[i];
    c.D[i] = D[i];
  }
}

[[gnu::always_inline]] inline void StartRun(const PoleZeroMemory& memory, const float* x,
                                            float* out, FilterRun& run) {
  for (int i = 0; i < kWeightingOrder; ++i) {
    run.x[kWeightingOrder - 1 - i] = memory.input[i];
    run.older[kWeightingOrder - 1 - i] = memory.output[i];
  }
  for (int k = 0; k < kVectorSize; ++k) run.x[kWeightingOrder + k] = x[k];
  run.out = out;
}

// Output k of one run, its terms in the order above.
template <int k>
inline void Output(const Coefficients& c, FilterRun& run) {
  const int t = kWeightingOrder + k;
  double sum = run.x[t];
#pragma GCC unroll 10
  for (int i = 1; i <= kWeightingOrder; ++i) sum += c.N[i] * run.x[t - i];
#pragma GCC unroll 10
  for (int i = 1; i <= kWeightingOrder; ++i) {
    sum -= c.D[i] * (i <= k ? run.y[k - i] : run.older[t - i]);
  }
  const float y = static_cast<float>(sum);
  run.out[k] = y;
  run.y[k] = y;
}

// One stream's two runs through its filter, output by output, side by side
// at each output.
void FilterPair(const WeightingPair& pair) {
  Coefficients c;
  Widen(*pair.N, *pair.D, c);
  FilterRun a, b;
  StartRun(*pair.memory[0], pair.x[0], pair.y[0], a);
  StartRun(*pair.memory[1], pair.x[1], pair.y[1], b);
  Output<0>(c, a);
  Output<0>(c, b);
  Output<1>(c, a);
  Output<1>(c, b);
  Output<2>(c, a);
  Output<2>(c, b);
  Output<3>(c, a);
  Output<3>(c, b);
  Output<4>(c, a);
  Output<4>(c, b);
}

// A kernel on up to W x G runs.
template <typename Run>
using RunsKernel = void (*)(const Run*, int);

// Whole blocks of 4 lane groups, then 2 or 1 group for what is left.
template <int W, typename Run, RunsKernel<Run> One, RunsKernel<Run> Two, RunsKernel<Run> Four>
void InLaneBlocks(const Run* runs, int count) {
  while (count > 2 * W) {
    const int block = count < 4 * W ? count : 4 * W;
    Four(runs, block);
    runs += block;
    count -= block;
  }
  if (count > W) {
    Two(runs, count);
  } else if (count > 0) {
    One(runs, count);
  }
}

template <int W, int G>
void ZeroStatesPlain(const WeightingRun* runs, int count) {
  ZeroStatesInLanes<W, G>(runs, count);
}

#if defined(QUORVEL_HAVE_AVX2_KERNELS)

template <int G>
__attribute__((target("avx2"))) void FilterAvx2(const SignalRun* runs, int count) {
  FilterInLanes<4, G>(runs, count);
}

template <int G>
__attribute__((target("avx2"))) void ZeroStatesAvx2(const WeightingRun* runs, int count) {
  ZeroStatesInLanes<4, G>(runs, count);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

template <int W, RunsKernel<SignalRun> One, RunsKernel<SignalRun> Two, RunsKernel<SignalRun> Four>
void PairsInLanes(const WeightingPair* pairs, int count) {
  constexpr int kLanePairs = 8;  // streams whose signals go in at once
  for (int first = 0; first < count; first += kLanePairs) {
    const int n = count - first < kLanePairs ? count - first : kLanePairs;
    SignalRun runs[2 * kLanePairs];
    for (int p = 0; p < n; ++p) {
      const WeightingPair& pair = pairs[first + p];
      for (int i = 0; i < 2; ++i) {
        runs[2 * p + i] = {pair.N, pair.D, pair.memory[i], pair.x[i], pair.y[i]};
      }
    }
    InLaneBlocks<W, SignalRun, One, Two, Four>(runs, 2 * n);
  }
}

}  // namespace

void WeightingFilterPairs(const WeightingPair* pairs, int count) {
  const InstructionSet set = count == 1 ? InstructionSet::kScalar : ActiveInstructionSet();
  switch (set) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      PairsInLanes<4, FilterAvx2<1>, FilterAvx2<2>, FilterAvx2<4>>(pairs, count);
      return;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      PairsInLanes<2, FilterPlain<2, 1>, FilterPlain<2, 2>, FilterPlain<2, 4>>(pairs, count);
      return;
#endif
    default:
      for (int p = 0; p < count; ++p) FilterPair(pairs[p]);
      return;
  }
}

void WeightingZeroStates(const WeightingRun* runs, int count) {
  const InstructionSet set = count == 1 ? InstructionSet::kScalar : ActiveInstructionSet();
  switch (set) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      InLaneBlocks<4, WeightingRun, ZeroStatesAvx2<1>, ZeroStatesAvx2<2>, ZeroStatesAvx2<4>>(runs,
                                                                                             count);
      return;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      InLaneBlocks<2, WeightingRun, ZeroStatesPlain<2, 1>, ZeroStatesPlain<2, 2>,
                   ZeroStatesPlain<2, 4>>(runs, count);
      return;
#endif
    default:
      InLaneBlocks<1, WeightingRun, ZeroStatesPlain<1, 1>, ZeroStatesPlain<1, 2>,
                   ZeroStatesPlain<1, 4>>(runs, count);
      return;
  }
}

void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y) {
  Coefficients c;
  Widen(N, D, c);
  FilterRun run;
  StartRun(memory, x, y, run);
  Output<0>(c, run);
  Output<1>(c, run);
  Output<2>(c, run);
  Output<3>(c, run);
  Output<4>(c, run);
}

void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y) {
  const WeightingRun run{&N, &D, x, y};
  ZeroStatesPlain<1, 1>(&run, 1);
}

void AdvanceMemory(PoleZeroMemory& memory, const float* x, const float* y) {
  for (int i = kWeightingOrder - 1; i >= kVectorSize; --i) {
    memory.input[i] = memory.input[i - kVectorSize];
    memory.output[i] = memory.output[i - kVectorSize];
  }
  for (int k = 0; k < kVectorSize; ++k) {
    memory.input[kVectorSize - 1 - k] = x[k];
    memory.output[kVectorSize - 1 - k] = y[k];
  }
}

}  // namespace quorvel
