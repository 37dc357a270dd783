// The perceptual weighting filter N(z) / D(z) = A(z/0.9) / A(z/0.6), an
// order-10 pole-zero filter: y(t) = x(t) + sum N_i x(t-i) - sum D_i y(t-i).
#ifndef QUORVEL_ENCODER_WEIGHTING_FILTER_H
#define QUORVEL_ENCODER_WEIGHTING_FILTER_H

#include <array>

#include "adaptation/adaptation.h"

namespace quorvel {

// The filter's past: input[i] = x(n-1-i) and output[i] = y(n-1-i), newest
// first, n being the first sample of the current vector.
struct PoleZeroMemory {
  std::array<float, kWeightingOrder> input;
  std::array<float, kWeightingOrder> output;
};

// One stream's two signals through its filter in one vector: signal i
// runs x[i] from memory[i] into y[i].
struct WeightingPair {
  const WeightingCoefficientSet* N;
  const WeightingCoefficientSet* D;
  const PoleZeroMemory* memory[2];
  const float* x[2];
  float* y[2];
};

// One signal's vector through its filter from zero memory: x in, y out.
struct WeightingRun {
  const WeightingCoefficientSet* N;
  const WeightingCoefficientSet* D;
  const float* x;
  float* y;
};

// Runs the filter over one vector from `memory`, which it leaves unchanged.
void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y);

// WeightingFilterVector on the two signals of each of `count` streams at
// once, each stream with its own filter, output by output, so that their
// serial sums overlap. Each signal's output is what WeightingFilterVector
// gives it alone.
void WeightingFilterPairs(const WeightingPair* pairs, int count);

// The filter's response to one vector alone (zero memory).
void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y);

// WeightingZeroState on `count` runs at once, side by side.
void WeightingZeroStates(const WeightingRun* runs, int count);

// Moves a memory on by one vector: `x` and `y` become its 5 newest entries.
void AdvanceMemory(PoleZeroMemory& memory, const float* x, const float* y);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_WEIGHTING_FILTER_H
