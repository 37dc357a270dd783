// The weighting filter of one stream from coefficients kept widened to
// double: the frame loop widens a set once, when an adaptation installs
// it, instead of converting the taps at every term. Each value is that of
// the one-stream form (weighting_filter.h).
#ifndef QUORVEL_ENCODER_WEIGHTING_FILTER_FAST_H
#define QUORVEL_ENCODER_WEIGHTING_FILTER_FAST_H

#include "encoder/weighting_filter.h"

namespace quorvel {

// N / D widened, exactly.
struct WideWeightingCoefficients {
  double N[kWeightingOrder + 1];
  double D[kWeightingOrder + 1];
};

void WidenWeightingCoefficients(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                                WideWeightingCoefficients& wide);

// The one stream's two paths at once: the filter runs xA into yA from
// memoryA and xB into yB from memoryB, both as WeightingFilterVector gives
// them, the two serial chains side by side. The memories stay.
void WeightingFilterPair(const WideWeightingCoefficients& c, const PoleZeroMemory& memoryA,
                         const float* xA, float* yA, const PoleZeroMemory& memoryB, const float* xB,
                         float* yB);

// WeightingZeroState from the widened coefficients.
void WeightingZeroState(const WideWeightingCoefficients& c, const float* x, float* y);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_WEIGHTING_FILTER_FAST_H
