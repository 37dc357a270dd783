// The perceptual weighting filter N(z) / D(z) = A(z/0.9) / A(z/0.6), an
// order-10 pole-zero filter: y(t) = x(t) + sum N_i x(t-i) - sum D_i y(t-i).
// Every encoder runs it on two paths: its input, and the reconstruction
// (the zero-input response before the search, the zero-state response of
// the excitation after it). A group of streams keeps its filters in SIMD
// lanes, one stream per lane, for a whole frame: coefficients widened once
// per adaptation and both memories in double, so that a vector brings in
// only its new samples.
#ifndef QUORVEL_ENCODER_WEIGHTING_FILTER_H
#define QUORVEL_ENCODER_WEIGHTING_FILTER_H

#include <array>

#include "adaptation/adaptation.h"
#include "adaptation/adaptation_cycle.h"

namespace quorvel {

// The filter's past: input[i] = x(n-1-i) and output[i] = y(n-1-i), newest
// first, n being the first sample of the current vector.
struct PoleZeroMemory {
  std::array<float, kWeightingOrder> input;
  std::array<float, kWeightingOrder> output;
};

// The two paths of a stream's weighting.
enum WeightingPath { kInputPath = 0, kReconstructionPath = 1, kWeightingPaths = 2 };

// Streams in a block of lanes; the widest kernel takes a block per register.
constexpr int kWeightingBlockLanes = 4;
constexpr int kWeightingBlocks = kStreamGroup / kWeightingBlockLanes;

// One value of each lane of a block.
struct alignas(32) LaneRow {
  double lane[kWeightingBlockLanes];
};

// The filters of up to 4 streams, all values widened (exactly) to double;
// the pasts oldest first: input[p][i] = x(n-10+i) and output[p][i] =
// y(n-10+i) on path p.
struct WeightingLaneBlock {
  LaneRow N[kWeightingOrder + 1];
  LaneRow D[kWeightingOrder + 1];
  LaneRow input[kWeightingPaths][kWeightingOrder];
  LaneRow output[kWeightingPaths][kWeightingOrder];
};

// The filters of a group of `count` streams, stream s in lane s % 4 of
// block s / 4. Lanes past `count` hold zeros and take zeros in.
struct WeightingLanes {
  int count;
  WeightingLaneBlock blocks[kWeightingBlocks];
};

// Sets up `count` streams with zero filters and memories.
void ClearWeightingLanes(WeightingLanes& lanes, int count);

// Stream s's coefficients and path memories into and out of the lanes.
void SetLaneFilter(WeightingLanes& lanes, int s, const WeightingCoefficientSet& N,
                   const WeightingCoefficientSet& D);
void SetLaneMemory(WeightingLanes& lanes, int s, WeightingPath path, const PoleZeroMemory& memory);
void GetLaneMemory(const WeightingLanes& lanes, int s, WeightingPath path, PoleZeroMemory& memory);

// One vector of both paths of every stream, the streams side by side: on
// path p, stream s's filter runs x[p][s] from the path's memory into
// y[p][s]. The input path's memory moves on over the vector; the
// reconstruction path's stays for AdvanceReconstructionLanes. Each output is
// what WeightingFilterVector gives alone.
void WeightingFilterLanes(WeightingLanes& lanes,
                          const float* const (&x)[kWeightingPaths][kStreamGroup],
                          float* const (&y)[kWeightingPaths][kStreamGroup]);

// Moves every stream's reconstruction path on by one vector: its new
// inputs are r[s]; its new outputs are z[s] plus the zero-state response
// of the filter to x[s], added in single precision.
void AdvanceReconstructionLanes(WeightingLanes& lanes, const float* const* x, const float* const* z,
                                const float* const* r);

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
