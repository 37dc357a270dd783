#include "encoder/codebook_search.h"

#include "encoder/search_kernels.h"
#include "encoder/weighting_filter.h"
#include "reconstruction/synthesis_filter.h"

namespace quorvel {

ImpulseResponseSet ComputeImpulseResponse(const SynthesisCoefficientSet& a,
                                          const WeightingCoefficientSet& N,
                                          const WeightingCoefficientSet& D) {
  const float impulse[kVectorSize] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float x[kVectorSize];
  SynthesisZeroState(a, impulse, x);
  ImpulseResponseSet h;
  WeightingZeroState(N, D, x, h.data());
  return h;
}

void ComputeCodevectorEnergies(const ImpulseResponseSet& h, EnergyTable& E) {
  ComputeCodevectorEnergiesWith(ActiveInstructionSet(), h, E);
}

void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p) {
  for (int i = 0; i < kVectorSize; ++i) {
    double sum = 0.0;
    for (int j = i; j < kVectorSize; ++j) sum += static_cast<double>(h[j - i]) * u[j];
    p[i] = static_cast<float>(sum);
  }
}

Codeword SearchCodebook(const float* p, const EnergyTable& E, int searchSize) {
  return SearchCodebookWith(ActiveInstructionSet(), p, E, searchSize);
}

}  // namespace quorvel
