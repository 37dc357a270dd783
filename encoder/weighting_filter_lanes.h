// The weighting filter of a group of streams, side by side in SIMD lanes,
// one stream per lane, for a whole frame: coefficients widened once per
// adaptation and both memories in double, so that a vector brings in only
// its new samples. The search target, formed from the two paths' outputs,
// is made in the same lanes, and the zero-input response stays there for
// the update after the search. Each stream's values are those of its
// one-stream form (weighting_filter.h).
#ifndef QUORVEL_ENCODER_WEIGHTING_FILTER_LANES_H
#define QUORVEL_ENCODER_WEIGHTING_FILTER_LANES_H

#include "adaptation/adaptation_cycle.h"
#include "encoder/weighting_filter.h"
#include "processor/instruction_set.h"

namespace quorvel {

// The two paths of a stream's weighting.
enum WeightingPath { kInputPath = 0, kReconstructionPath = 1, kWeightingPaths = 2 };

// One value of each lane of a quad.
struct alignas(32) LaneRow {
  double lane[kLanesPerRegister];
};

// The filters of up to 4 streams, all values widened (exactly) to double;
// the pasts oldest first: input[p][i] = x(n-10+i) and output[p][i] =
// y(n-10+i) on path p. h is the impulse response through which the search
// sees the target; zeroInput the reconstruction path's output over the
// current vector with no excitation.
struct WeightingQuad {
  LaneRow N[kWeightingOrder + 1];
  LaneRow D[kWeightingOrder + 1];
  LaneRow input[kWeightingPaths][kWeightingOrder];
  LaneRow output[kWeightingPaths][kWeightingOrder];
  LaneRow h[kVectorSize];
  LaneRow zeroInput[kVectorSize];
};

// The filters of a group of `count` streams, stream s in lane s % 4 of
// quad s / 4. Lanes past `count` hold zeros and take zeros in.
struct WeightingLanes {
  int count;
  WeightingQuad quads[kQuadsPerGroup];
};

// Sets up `count` streams with zero filters and memories.
void ClearWeightingLanes(WeightingLanes& lanes, int count);

// Stream s's coefficients, path memories and impulse response enter the
// lanes; only the memories are ever left, written back
// into the stream's state.
void EnterWeightingCoefficients(WeightingLanes& lanes, int s, const WeightingCoefficientSet& N,
                                const WeightingCoefficientSet& D);
void EnterWeightingMemory(WeightingLanes& lanes, int s, WeightingPath path,
                          const PoleZeroMemory& memory);
void LeaveWeightingMemory(const WeightingLanes& lanes, int s, WeightingPath path,
                          PoleZeroMemory& memory);
void EnterImpulseResponse(WeightingLanes& lanes, int s, const std::array<float, kVectorSize>& h);

// One vector of both paths of every stream, the streams side by side, and
// the search targets made from them. Stream s's filter runs its input x[s]
// into w on the input path, whose memory moves on, and the synthesis
// filter's zero-input response q[s] into z on the reconstruction path,
// whose memory stays: z is kept in the lanes for
// AdvanceReconstructionLanes. The target at unit gain, in single precision,
// is u = (1 / sigma[s]) (w - z), and p[s][i] = sum of h[j - i] u[j] over j =
// i..4 in double, the correlation of u with a filtered shape being then
// the dot product of the shape with p. Each value is what the stream's
// steps give alone.
void SearchTargetLanes(WeightingLanes& lanes, const float* const* x, const float* const* q,
                       const float* sigma, float (*p)[kVectorSize]);

// Moves every stream's reconstruction path on by one vector: its new
// inputs are r[s]; its new outputs are the zero-input response z plus the
// zero-state response of the filter to x[s], added in single precision.
void AdvanceReconstructionLanes(WeightingLanes& lanes, const float* const* x,
                                const float* const* r);

// WeightingZeroState of `count` streams at once (1..kStreamsPerGroup), side by
// side in lanes: stream s's filter N[s] / D[s] takes x[s] into y[s]. Each
// stream's values are those of WeightingZeroState.
void WeightingZeroStates(const WeightingCoefficientSet* const* N,
                         const WeightingCoefficientSet* const* D, const float* const* x,
                         float (*y)[kVectorSize], int count);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_WEIGHTING_FILTER_LANES_H
