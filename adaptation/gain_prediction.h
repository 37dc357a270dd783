// Log-gain tracking and gain prediction. The excitation gain is never sent:
// both sides keep the offset log-gain (dB minus 32, never below -32) of
// every gain-scaled excitation vector and predict the next linear gain from
// the ten most recent ones with an order-10 predictor on the log-gain.
#ifndef QUORVEL_ADAPTATION_GAIN_PREDICTION_H
#define QUORVEL_ADAPTATION_GAIN_PREDICTION_H

#include <array>

#include "adaptation/adaptation.h"

namespace quorvel {

constexpr float kLogGainOffset = 32.0f;  // dB
// The mean square and the decade steps use single-precision constants, so
// a mean square that is an exact power of ten leaves the loop one pass
// late, with the same result.
constexpr double kOneFifth = static_cast<double>(0.2f);
constexpr double kOneTenth = static_cast<double>(0.1f);
constexpr int kDecibelTableSize = 1081;
constexpr int kLinearGainTableSize = 1201;

// 10 log10((120 + j) / 120) and 10^(k / 400), each rounded to six decimal
// places and then to single precision. Built once, read-only afterwards.
// Built while the library loads, before any codec runs, so per-frame code
// reads them without a check.
extern const std::array<float, kDecibelTableSize> kDecibelTable;
extern const std::array<float, kLinearGainTableSize> kLinearGainTable;
inline const std::array<float, kDecibelTableSize>& DecibelTable() { return kDecibelTable; }
inline const std::array<float, kLinearGainTableSize>& LinearGainTable() { return kLinearGainTable; }

// The two log-gain histories of one codec. Both are written with the same
// value at the same moment.
struct LogGainState {
  // Offset log-gains of the 10 most recent vectors, oldest first.
  std::array<float, kGainPredictorOrder> GainPredictorMemory;
  // Offset log-gain of the vector in each history slot.
  LogGainRing LogGainHistory;
};

void ResetLogGains(LogGainState& state);

// Log-gain in dB of 5 samples, at least 0, rounded down to the table grid.
double ComputeLogGain(const float* samples);

// Records the log-gain of a new gain-scaled excitation vector in slot m.
void UpdateLogGains(LogGainState& state, const float* excitation, int m);

// Linear gain for the next vector, 1.0 to 1000.0.
float PredictGain(const LogGainState& state, const GainCoefficientSet& coefficients);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_GAIN_PREDICTION_H
