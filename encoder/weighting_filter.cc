// The weighting filter of one stream, the reference form of the block: each
// output is x(t) + N1 x(t-1) + .. + N10 x(t-10) - D1 y(t-1) - .. - D10
// y(t-10), summed in double in that order and rounded to single. The group
// forms (weighting_filter_lanes.cc) give the same values stream by stream.
#include "encoder/weighting_filter.h"

namespace quorvel {

void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y) {
  // x(t - i) and y(t - i) of output k: the vector's own values for i <= k,
  // the memory's entry i - k - 1 before them.
  for (int k = 0; k < kVectorSize; ++k) {
    double sum = static_cast<double>(x[k]);
    for (int i = 1; i <= kWeightingOrder; ++i) {
      const float past = i <= k ? x[k - i] : memory.input[i - k - 1];
      sum += static_cast<double>(N[i]) * static_cast<double>(past);
    }
    for (int i = 1; i <= kWeightingOrder; ++i) {
      const float past = i <= k ? y[k - i] : memory.output[i - k - 1];
      sum -= static_cast<double>(D[i]) * static_cast<double>(past);
    }
    y[k] = static_cast<float>(sum);
  }
}

void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y) {
  // Only the terms within the vector enter: a zero memory adds no terms at
  // all, not zero-valued ones, which could turn a -0 sum into +0.
  for (int k = 0; k < kVectorSize; ++k) {
    double sum = static_cast<double>(x[k]);
    for (int i = 1; i <= k; ++i) sum += static_cast<double>(N[i]) * static_cast<double>(x[k - i]);
    for (int i = 1; i <= k; ++i) sum -= static_cast<double>(D[i]) * static_cast<double>(y[k - i]);
    y[k] = static_cast<float>(sum);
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
