#include "encoder/weighting_filter_fast.h"

namespace quorvel {

namespace {

// A pair run widened to double: x holds the 10 inputs before the vector
// (oldest first) and the vector's 5, older the 10 outputs before it; the
// new outputs are kept apart so that they stay in registers from one
// output to the next.
constexpr int kSpan = kWeightingOrder + kVectorSize;

struct PairRun {
  double x[kSpan];
  double older[kWeightingOrder];
  double y[kVectorSize];
  float* out;
};

void StartPairRun(const PoleZeroMemory& memory, const float* x, float* out, PairRun& run) {
  for (int i = 0; i < kWeightingOrder; ++i) {
    run.x[kWeightingOrder - 1 - i] = memory.input[i];
    run.older[kWeightingOrder - 1 - i] = memory.output[i];
  }
  for (int k = 0; k < kVectorSize; ++k) run.x[kWeightingOrder + k] = x[k];
  run.out = out;
}

// Output k of a run, its terms in the order of WeightingFilterVector.
template <int k>
inline void PairOutput(const WideWeightingCoefficients& c, PairRun& run) {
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

// Output k of the zero-state response: only the terms within the vector,
// as in WeightingZeroState, x and y already widened.
template <int k>
inline void ZeroStateOutput(const WideWeightingCoefficients& c, const double* x, double* y,
                            float* out) {
  double sum = x[k];
#pragma GCC unroll 4
  for (int i = 1; i <= k; ++i) sum += c.N[i] * x[k - i];
#pragma GCC unroll 4
  for (int i = 1; i <= k; ++i) sum -= c.D[i] * y[k - i];
  const float value = static_cast<float>(sum);
  out[k] = value;
  y[k] = value;
}

}  // namespace

void WidenWeightingCoefficients(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                                WideWeightingCoefficients& wide) {
  for (int i = 0; i <= kWeightingOrder; ++i) {
    wide.N[i] = static_cast<double>(N[i]);
    wide.D[i] = static_cast<double>(D[i]);
  }
}

void WeightingFilterPair(const WideWeightingCoefficients& c, const PoleZeroMemory& memoryA,
                         const float* xA, float* yA, const PoleZeroMemory& memoryB, const float* xB,
                         float* yB) {
  PairRun a, b;
  StartPairRun(memoryA, xA, yA, a);
  StartPairRun(memoryB, xB, yB, b);
  PairOutput<0>(c, a);
  PairOutput<0>(c, b);
  PairOutput<1>(c, a);
  PairOutput<1>(c, b);
  PairOutput<2>(c, a);
  PairOutput<2>(c, b);
  PairOutput<3>(c, a);
  PairOutput<3>(c, b);
  PairOutput<4>(c, a);
  PairOutput<4>(c, b);
}

void WeightingZeroState(const WideWeightingCoefficients& c, const float* x, float* y) {
  double wideX[kVectorSize];
  double wideY[kVectorSize];
  for (int k = 0; k < kVectorSize; ++k) wideX[k] = x[k];
  ZeroStateOutput<0>(c, wideX, wideY, y);
  ZeroStateOutput<1>(c, wideX, wideY, y);
  ZeroStateOutput<2>(c, wideX, wideY, y);
  ZeroStateOutput<3>(c, wideX, wideY, y);
  ZeroStateOutput<4>(c, wideX, wideY, y);
}

}  // namespace quorvel
