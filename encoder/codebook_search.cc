#include "encoder/codebook_search.h"

#include <cmath>

#include "decoder/synthesis_filter.h"
#include "encoder/weighting_filter.h"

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
  for (int j = 0; j < kShapeCount; ++j) {
    const ShapeVector& s = ShapeCodebook[j];
    double energy = 0.0;
    for (int k = 0; k < kVectorSize; ++k) {
      double f = 0.0;
      for (int i = 0; i <= k; ++i) f += static_cast<double>(h[i]) * s[k - i];
      energy += f * f;
    }
    E[j] = static_cast<float>(energy);
  }
}

void BackwardFilterTarget(const ImpulseResponseSet& h, const float* u, float* p) {
  for (int i = 0; i < kVectorSize; ++i) {
    double sum = 0.0;
    for (int j = i; j < kVectorSize; ++j) sum += static_cast<double>(h[j - i]) * u[j];
    p[i] = static_cast<float>(sum);
  }
}

Codeword SearchCodebook(const float* p, const EnergyTable& E, int searchSize) {
  const GainCodebookTables& gains = GainCodebook;
  float bestDistortion = 1e31f;
  int bestShape = 0;
  int bestGain = 0;
  for (int j = 0; j < searchSize; ++j) {
    const ShapeVector& s = ShapeCodebook[j];
    double sum = 0.0;
    for (int i = 0; i < kVectorSize; ++i) sum += static_cast<double>(s[i]) * p[i];
    const float c = static_cast<float>(sum);

    // The magnitude nearest to |c| / E[j] without dividing: a value exactly
    // on a threshold takes the smaller magnitude. The products are exact in
    // double.
    const double energy = E[j];
    const double magnitude = std::fabs(c);
    int gainIndex = c < 0.0f ? 4 : 0;
    for (float threshold : gains.gainThresholds) {
      if (magnitude > energy * threshold) ++gainIndex;
    }

    // Squared error to the normalized target, less the target's energy.
    const double d = energy * gains.gainLevelsSquared[gainIndex] -
                     static_cast<double>(gains.gainLevelsDoubled[gainIndex]) * c;
    if (d < bestDistortion) {
      bestDistortion = static_cast<float>(d);
      bestShape = j;
      bestGain = gainIndex;
    }
  }
  return MakeCodeword(bestShape, bestGain);
}

}  // namespace quorvel
