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

template <int W, int G>
[[gnu::always_inline]] inline void LoadCoefficients(const WeightingRun* runs, int count,
                                                    LaneCoefficients<W, G>& c) {
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const float* N[W];
    const float* D[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      const WeightingRun& run = runs[RunOfLane<W, G>(g, lane, count)];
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

// Up to W x G runs from their memories. x holds the 10 inputs before the
// vector (oldest first) and the vector's 5, older the 10 outputs before it;
// output k of each run is x(t) + N1 x(t-1) + .. + N10 x(t-10)
// - D1 y(t-1) - .. - D10 y(t-10), added in that order and rounded to single.
template <int W, int G>
[[gnu::always_inline]] inline void FilterInLanes(const WeightingRun* runs, int count) {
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
    const float* vector[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      const WeightingRun& run = runs[RunOfLane<W, G>(g, lane, count)];
      input[lane] = run.memory->input.data();
      output[lane] = run.memory->output.data();
      vector[lane] = run.x;
    }
#pragma GCC unroll 16
    for (int i = 0; i < kWeightingOrder; ++i) {
      MakeLanes<W>(x[g][kWeightingOrder - 1 - i], input, i);
      MakeLanes<W>(older[g][kWeightingOrder - 1 - i], output, i);
    }
#pragma GCC unroll 16
    for (int k = 0; k < kVectorSize; ++k) MakeLanes<W>(x[g][kWeightingOrder + k], vector, k);
  }
  Doubles y[G][kVectorSize];
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    const int t = kWeightingOrder + k;
    Doubles sum[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) sum[g] = x[g][t];
#pragma GCC unroll 10
    for (int i = 1; i <= kWeightingOrder; ++i) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) sum[g] = sum[g] + c.N[g][i] * x[g][t - i];
    }
#pragma GCC unroll 10
    for (int i = 1; i <= kWeightingOrder; ++i) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        sum[g] = sum[g] - c.D[g][i] * (i <= k ? y[g][k - i] : older[g][t - i]);
      }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) L::Round(sum[g], y[g][k]);
  }
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      if (g * W + lane >= count) break;
#pragma GCC unroll 16
      for (int k = 0; k < kVectorSize; ++k) runs[g * W + lane].y[k] = L::Get(y[g][k], lane);
    }
  }
}

// The same runs with zero memory. Only the terms within the vector enter:
// a zero memory adds no terms at all, not zero-valued ones, which could turn
// a -0 sum into +0.
template <int W, int G>
[[gnu::always_inline]] inline void ZeroStatesInLanes(const WeightingRun* runs, int count) {
  using L = Lanes<W>;
  using Doubles = typename L::Doubles;
  LaneCoefficients<W, G> c;
  LoadCoefficients<W, G>(runs, count, c);
  Doubles x[G][kVectorSize];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const float* vector[W];
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) vector[lane] = runs[RunOfLane<W, G>(g, lane, count)].x;
#pragma GCC unroll 16
    for (int k = 0; k < kVectorSize; ++k) MakeLanes<W>(x[g][k], vector, k);
  }
  Doubles y[G][kVectorSize];
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    Doubles sum[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) sum[g] = x[g][k];
#pragma GCC unroll 4
    for (int i = 1; i <= k; ++i) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) sum[g] = sum[g] + c.N[g][i] * x[g][k - i];
    }
#pragma GCC unroll 4
    for (int i = 1; i <= k; ++i) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) sum[g] = sum[g] - c.D[g][i] * y[g][k - i];
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) L::Round(sum[g], y[g][k]);
  }
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 16
    for (int lane = 0; lane < W; ++lane) {
      if (g * W + lane >= count) break;
#pragma GCC unroll 16
      for (int k = 0; k < kVectorSize; ++k) runs[g * W + lane].y[k] = L::Get(y[g][k], lane);
    }
  }
}

template <int W, int G>
void FilterPlain(const WeightingRun* runs, int count) {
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

[[gnu::always_inline]] inline void Widen(const WeightingRun& from, Coefficients& c) {
  for (int i = 0; i <= kWeightingOrder; ++i) {
    c.N[i] = (*from.N)[i];
    c.D[i] = (*from.D)[i];
  }
}

[[gnu::always_inline]] inline void StartRun(const WeightingRun& from, FilterRun& run) {
  for (int i = 0; i < kWeightingOrder; ++i) {
    run.x[kWeightingOrder - 1 - i] = from.memory->input[i];
    run.older[kWeightingOrder - 1 - i] = from.memory->output[i];
  }
  for (int k = 0; k < kVectorSize; ++k) run.x[kWeightingOrder + k] = from.x[k];
  run.out = from.y;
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

// The 5 outputs of two runs, output by output, side by side at each output.
[[gnu::always_inline]] inline void RunOutputs(const Coefficients& ca, FilterRun& a,
                                              const Coefficients& cb, FilterRun& b) {
  Output<0>(ca, a);
  Output<0>(cb, b);
  Output<1>(ca, a);
  Output<1>(cb, b);
  Output<2>(ca, a);
  Output<2>(cb, b);
  Output<3>(ca, a);
  Output<3>(cb, b);
  Output<4>(ca, a);
  Output<4>(cb, b);
}

void FilterOne(const WeightingRun* runs, int) {
  Coefficients c;
  Widen(runs[0], c);
  FilterRun a;
  StartRun(runs[0], a);
  Output<0>(c, a);
  Output<1>(c, a);
  Output<2>(c, a);
  Output<3>(c, a);
  Output<4>(c, a);
}

// A stream's two runs share its filter, which is then widened once.
void FilterTwo(const WeightingRun* runs, int) {
  FilterRun a, b;
  StartRun(runs[0], a);
  StartRun(runs[1], b);
  Coefficients ca;
  Widen(runs[0], ca);
  if (runs[1].N == runs[0].N && runs[1].D == runs[0].D) {
    RunOutputs(ca, a, ca, b);
  } else {
    Coefficients cb;
    Widen(runs[1], cb);
    RunOutputs(ca, a, cb, b);
  }
}

// A kernel on up to W x G runs.
using RunsKernel = void (*)(const WeightingRun*, int);

// Whole blocks of 4 lane groups, then 2 or 1 group for what is left.
// One run, or one stream's two, go alone or side by side in plain doubles.
template <int W, RunsKernel Single, RunsKernel Pair, RunsKernel One, RunsKernel Two,
          RunsKernel Four>
void InLaneBlocks(const WeightingRun* runs, int count) {
  if (count <= 2) {
    (count == 1 ? Single : Pair)(runs, count);
    return;
  }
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
__attribute__((target("avx2"))) void FilterAvx2(const WeightingRun* runs, int count) {
  FilterInLanes<4, G>(runs, count);
}

template <int G>
__attribute__((target("avx2"))) void ZeroStatesAvx2(const WeightingRun* runs, int count) {
  ZeroStatesInLanes<4, G>(runs, count);
}

#endif  // QUORVEL_HAVE_AVX2_KERNELS

}  // namespace

void WeightingFilterRuns(const WeightingRun* runs, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      InLaneBlocks<4, FilterOne, FilterTwo, FilterAvx2<1>, FilterAvx2<2>, FilterAvx2<4>>(runs,
                                                                                         count);
      return;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      InLaneBlocks<2, FilterOne, FilterTwo, FilterPlain<2, 1>, FilterPlain<2, 2>,
                   FilterPlain<2, 4>>(runs, count);
      return;
#endif
    default:
      InLaneBlocks<1, FilterOne, FilterTwo, FilterOne, FilterTwo, FilterPlain<1, 4>>(runs, count);
      return;
  }
}

void WeightingZeroStates(const WeightingRun* runs, int count) {
  switch (ActiveInstructionSet()) {
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
      InLaneBlocks<4, ZeroStatesPlain<1, 1>, ZeroStatesPlain<1, 2>, ZeroStatesAvx2<1>,
                   ZeroStatesAvx2<2>, ZeroStatesAvx2<4>>(runs, count);
      return;
#endif
#if defined(QUORVEL_HAVE_SSE2_KERNELS)
    case InstructionSet::kSse2:
      InLaneBlocks<2, ZeroStatesPlain<1, 1>, ZeroStatesPlain<1, 2>, ZeroStatesPlain<2, 1>,
                   ZeroStatesPlain<2, 2>, ZeroStatesPlain<2, 4>>(runs, count);
      return;
#endif
    default:
      InLaneBlocks<1, ZeroStatesPlain<1, 1>, ZeroStatesPlain<1, 2>, ZeroStatesPlain<1, 1>,
                   ZeroStatesPlain<1, 2>, ZeroStatesPlain<1, 4>>(runs, count);
      return;
  }
}

void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y) {
  const WeightingRun run{&N, &D, &memory, x, y};
  FilterOne(&run, 1);
}

void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y) {
  const WeightingRun run{&N, &D, nullptr, x, y};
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
