/*
 * Passes a unit impulse through two filters in series and correlates a target vector with the
 * response that comes out.
 */
#include "encoder/impulse_response.h"

#include "encoder/weighting_filter.h"
#include "reconstruction/synthesis_filter.h"

namespace quorvel {

ImpulseResponseSet ComputeImpulseResponse(const SynthesisCoefficientSet& a,
                                          const WeightingCoefficientSet& N,
                                          const WeightingCoefficientSet& D) {
  static constexpr float kImpulse[kVectorSize] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float x[kVectorSize];
  SynthesisZeroState(a, kImpulse, x);
  ImpulseResponseSet h;
  WeightingZeroState(N, D, x, h.data());
  return h;
}

void BackwardFilterTargetPlain(const ImpulseResponseSet& h, const float* u, float* p) {
  for (int i = 0; i < kVectorSize; ++i) {
    double sum = 0.0;
    // Sample i of a shape reaches only outputs i and later, so p[3] = h[0] u[3] + h[1] u[4].
    for (int j = i; j < kVectorSize; ++j) {
      sum += static_cast<double>(h[j - i]) * static_cast<double>(u[j]);
    }
    // Later passes read u only beyond i, so p may be the same array as u.
    p[i] = static_cast<float>(sum);
  }
}

}  // namespace quorvel
