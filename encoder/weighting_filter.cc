#include "encoder/weighting_filter.h"

namespace quorvel {
namespace {

// Values before the vector that the filter reaches, plus the vector's own.
constexpr int kSpan = kWeightingOrder + kVectorSize;

struct Coefficients {
  double N[kWeightingOrder + 1];
  double D[kWeightingOrder + 1];
};

Coefficients Widen(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D) {
  Coefficients c;
  for (int i = 0; i <= kWeightingOrder; ++i) {
    c.N[i] = N[i];
    c.D[i] = D[i];
  }
  return c;
}

// One run of the filter over a vector, widened to double: x holds the 10
// inputs before the vector (oldest first) and the vector's 5, older the 10
// outputs before it; the new outputs are kept apart so that they can stay
// in registers between one output and the next.
struct FilterRun {
  double x[kSpan];
  double older[kWeightingOrder];
  double y[kVectorSize];
  float* out;
};

void StartRun(const PoleZeroMemory& memory, const float* x, float* out, FilterRun& run) {
  for (int i = 0; i < kWeightingOrder; ++i) {
    run.x[kWeightingOrder - 1 - i] = memory.input[i];
    run.older[kWeightingOrder - 1 - i] = memory.output[i];
  }
  for (int k = 0; k < kVectorSize; ++k) run.x[kWeightingOrder + k] = x[k];
  run.out = out;
}

// Output k: x(t) + N1 x(t-1) + .. + N10 x(t-10) - D1 y(t-1) - .. - D10 y(t-10),
// added in that order and rounded to single.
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

// The 5 outputs of one or more runs, output by output, the runs side by
// side at each output.
template <typename... Runs>
void RunOutputs(const Coefficients& c, Runs&... runs) {
  (Output<0>(c, runs), ...);
  (Output<1>(c, runs), ...);
  (Output<2>(c, runs), ...);
  (Output<3>(c, runs), ...);
  (Output<4>(c, runs), ...);
}

}  // namespace

void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y) {
  const Coefficients c = Widen(N, D);
  FilterRun run;
  StartRun(memory, x, y, run);
  RunOutputs(c, run);
}

void WeightingFilterPair(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                         const PoleZeroMemory& memoryA, const float* xA, float* yA,
                         const PoleZeroMemory& memoryB, const float* xB, float* yB) {
  const Coefficients c = Widen(N, D);
  FilterRun a, b;
  StartRun(memoryA, xA, yA, a);
  StartRun(memoryB, xB, yB, b);
  RunOutputs(c, a, b);
}

void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y) {
  // Only the terms within the vector enter: a zero memory adds no terms at
  // all, not zero-valued ones, which could turn a -0 sum into +0.
  const Coefficients c = Widen(N, D);
  double xs[kVectorSize];
  double ys[kVectorSize];
#pragma GCC unroll 5
  for (int k = 0; k < kVectorSize; ++k) {
    xs[k] = x[k];
    double sum = xs[k];
#pragma GCC unroll 4
    for (int i = 1; i <= k; ++i) sum += c.N[i] * xs[k - i];
#pragma GCC unroll 4
    for (int i = 1; i <= k; ++i) sum -= c.D[i] * ys[k - i];
    y[k] = static_cast<float>(sum);
    ys[k] = y[k];
  }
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
