// The perceptual weighting filter N(z) / D(z) = A(z/0.9) / A(z/0.6), an
// order-10 pole-zero filter: y(t) = x(t) + sum N_i x(t-i) - sum D_i y(t-i).
// Every encoder runs it on two paths: its input, and the reconstruction
// (the zero-input response before the search, the zero-state response of
// the excitation after it). This is the one-stream form, the reference of
// the block; weighting_filter_lanes.h runs a group of streams side by side.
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

// Runs the filter over one vector from `memory`, which it leaves unchanged.
void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y);

// The filter's response to one vector alone (zero memory).
void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y);

// Moves a memory on by one vector: `x` and `y` become its 5 newest entries.
void AdvanceMemory(PoleZeroMemory& memory, const float* x, const float* y);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_WEIGHTING_FILTER_H
