// The codebook search of one target, shape by shape, and the energy table
// it reads: the reference form of the block. Every candidate's distortion
// is formed in double and compared with the best so far rounded to single.
#include "encoder/codebook_search.h"

#include <cmath>

namespace quorvel {
namespace {

// Correlation of the target with a filtered shape, rounded to single.
float Correlation(const ShapeVector& s, const float* p) {
  double sum = 0.0;
  for (int i = 0; i < kVectorSize; ++i)
    sum += static_cast<double>(s[i]) * static_cast<double>(p[i]);
  return static_cast<float>(sum);
}

// Squared error to the normalized target, less the target's energy.
double Distortion(double energy, int gainIndex, float c) {
  return energy * static_cast<double>(GainCodebook.gainLevelsSquared[gainIndex]) -
         static_cast<double>(GainCodebook.gainLevelsDoubled[gainIndex]) * static_cast<double>(c);
}

}  // namespace

int PickGain(float c, double energy) {
  const double magnitude = std::fabs(static_cast<double>(c));
  int gainIndex = c < 0.0f ? 4 : 0;
  for (float threshold : GainCodebook.gainThresholds) {
    if (magnitude > energy * static_cast<double>(threshold)) ++gainIndex;
  }
  return gainIndex;
}

Codeword SearchCodebookPlain(const float* p, const EnergyTable& E, int searchSize) {
  float bestDistortion = kStartingDistortion;
  int bestShape = 0;
  int bestGain = 0;
  for (int j = 0; j < searchSize; ++j) {
    const float c = Correlation(ShapeCodebook[j], p);
    const int gainIndex = PickGain(c, static_cast<double>(E[j]));
    const double d = Distortion(static_cast<double>(E[j]), gainIndex, c);
    if (d < static_cast<double>(bestDistortion)) {
      bestDistortion = static_cast<float>(d);
      bestShape = j;
      bestGain = gainIndex;
    }
  }
  return MakeCodeword(bestShape, bestGain);
}

void ComputeCodevectorEnergiesPlain(const ImpulseResponseSet& h, EnergyTable& E) {
  for (int j = 0; j < kShapeCount; ++j) {
    const ShapeVector& s = ShapeCodebook[j];
    double energy = 0.0;
    for (int k = 0; k < kVectorSize; ++k) {
      double f = 0.0;
      for (int i = 0; i <= k; ++i) f += static_cast<double>(h[i]) * static_cast<double>(s[k - i]);
      energy += f * f;
    }
    E[j] = static_cast<float>(energy);
  }
}

}  // namespace quorvel
