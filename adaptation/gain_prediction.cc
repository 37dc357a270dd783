// Log-gain tracking and gain prediction for one stream, the reference form
// of the block: the group forms (gain_prediction_lanes.cc) give the same
// values stream by stream.
#include "adaptation/gain_prediction.h"

namespace quorvel {

void ResetLogGains(LogGainState& state) {
  state.GainPredictorMemory.fill(-kLogGainOffset);
  state.LogGainHistory.fill(-kLogGainOffset);
}

double ComputeLogGain(const float* samples) {
  double s = 0.0;
  for (int i = 0; i < kVectorSize; ++i) {
    s += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
  }
  double m = s * kOneFifth;
  double d = 0.0;
  if (m < 1.0) {
    m = 1.0;
  } else {
    // The decade steps without a data-dependent branch: the count varies
    // from vector to vector, so a loop exit would be mispredicted. The
    // candidates are the products the loop forms, in the same order; they
    // fall, so the passes are the candidates above 10. A gain-scaled
    // excitation (gain at most 1000) needs at most 8; the loop takes any rest.
    double candidates[9];
    candidates[0] = m;
    for (int k = 1; k < 9; ++k) candidates[k] = candidates[k - 1] * kOneTenth;
    int passes = 0;
    for (int k = 0; k < 8; ++k) passes += candidates[k] > 10.0;
    m = candidates[passes];
    d = 10.0 * static_cast<double>(passes);
    while (m > 10.0) {
      m *= kOneTenth;
      d += 10.0;
    }
  }
  const int j = static_cast<int>(120.0 * m) - 120;  // truncation, never negative
  return d + static_cast<double>(kDecibelTable[j]);
}

void UpdateLogGains(LogGainState& state, const float* excitation, int m) {
  const float v =
      static_cast<float>(ComputeLogGain(excitation) - static_cast<double>(kLogGainOffset));
  state.LogGainHistory[m] = v;
  auto& memory = state.GainPredictorMemory;
  for (int i = 0; i + 1 < kGainPredictorOrder; ++i) memory[i] = memory[i + 1];
  memory[kGainPredictorOrder - 1] = v;
}

float PredictGain(const LogGainState& state, const GainCoefficientSet& coefficients) {
  double x = static_cast<double>(kLogGainOffset);
  for (int i = 1; i <= kGainPredictorOrder; ++i) {
    x -= static_cast<double>(coefficients[i]) *
         static_cast<double>(state.GainPredictorMemory[kGainPredictorOrder - i]);
  }
  if (x < 0.0) {
    x = 0.0;
  } else if (x > 60.0) {
    x = 60.0;
  }
  return kLinearGainTable[static_cast<int>(20.0 * x)];
}

}  // namespace quorvel
