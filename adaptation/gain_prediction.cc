// The log and exponential are replaced by two tables, so no transcendental
// function runs per vector. The tables' decimal rounding is part of their
// values: an entry would otherwise differ in its last digits.
#include "adaptation/gain_prediction.h"

#include <cmath>

#include "processor/float_environment.h"

namespace quorvel {
namespace {

// The mean square and decade steps use single-precision constants, so a mean
// square that is an exact power of ten leaves the loop one pass late, with
// the same result.
constexpr double kOneFifth = static_cast<double>(0.2f);
constexpr double kOneTenth = static_cast<double>(0.1f);

float RoundToMicro(double value) {
  return static_cast<float>(std::nearbyint(value * 1000000.0) / 1000000.0);
}

std::array<float, kDecibelTableSize> BuildDecibelTable() {
  const FloatEnvironmentGuard floatEnvironment;
  std::array<float, kDecibelTableSize> table{};
  for (int j = 0; j < kDecibelTableSize; ++j) {
    table[j] = RoundToMicro(10.0 * std::log10((120.0 + j) / 120.0));
  }
  return table;
}

std::array<float, kLinearGainTableSize> BuildLinearGainTable() {
  const FloatEnvironmentGuard floatEnvironment;
  std::array<float, kLinearGainTableSize> table{};
  for (int k = 0; k < kLinearGainTableSize; ++k) table[k] = RoundToMicro(std::pow(10.0, k / 400.0));
  return table;
}

// Built while the library loads, before any codec runs, so per-frame code
// reads them without a check; the host's floating-point settings at that
// moment must not reach them (nearbyint rounds in the current mode).
const std::array<float, kDecibelTableSize> kDecibelTable = BuildDecibelTable();
const std::array<float, kLinearGainTableSize> kLinearGainTable = BuildLinearGainTable();

}  // namespace

const std::array<float, kDecibelTableSize>& DecibelTable() { return kDecibelTable; }
const std::array<float, kLinearGainTableSize>& LinearGainTable() { return kLinearGainTable; }

void ResetLogGains(LogGainState& state) {
  state.GainPredictorMemory.fill(-kLogGainOffset);
  state.LogGainHistory.fill(-kLogGainOffset);
}

double ComputeLogGain(const float* samples) {
  double s = 0.0;
  for (int i = 0; i < kVectorSize; ++i) s += static_cast<double>(samples[i]) * samples[i];
  double m = s * kOneFifth;
  double d = 0.0;
  if (m < 1.0) {
    m = 1.0;
  } else {
    // The decade steps without a data-dependent branch: the count varies
    // from vector to vector, so a loop exit would be mispredicted. The
    // candidates are the same products the loop forms, in the same order;
    // they fall, so the passes are the candidates above 10. A gain-scaled
    // excitation (gain at most 1000) needs at most 8; the loop takes any rest.
    double candidates[9];
    candidates[0] = m;
    for (int k = 1; k < 9; ++k) candidates[k] = candidates[k - 1] * kOneTenth;
    int passes = 0;
    for (int k = 0; k < 8; ++k) passes += candidates[k] > 10.0;
    m = candidates[passes];
    d = 10.0 * passes;
    while (m > 10.0) {
      m *= kOneTenth;
      d += 10.0;
    }
  }
  const int j = static_cast<int>(120.0 * m) - 120;  // truncation, never negative
  return d + kDecibelTable[j];
}

void UpdateLogGains(LogGainState& state, const float* excitation, int m) {
  const float v = static_cast<float>(ComputeLogGain(excitation) - kLogGainOffset);
  state.LogGainHistory[m] = v;
  auto& memory = state.GainPredictorMemory;
  for (int i = 0; i + 1 < kGainPredictorOrder; ++i) memory[i] = memory[i + 1];
  memory[kGainPredictorOrder - 1] = v;
}

float PredictGain(const LogGainState& state, const GainCoefficientSet& coefficients) {
  double x = kLogGainOffset;
  for (int i = 1; i <= kGainPredictorOrder; ++i) {
    x -= static_cast<double>(coefficients[i]) * state.GainPredictorMemory[kGainPredictorOrder - i];
  }
  if (x < 0.0) {
    x = 0.0;
  } else if (x > 60.0) {
    x = 60.0;
  }
  return kLinearGainTable[static_cast<int>(20.0 * x)];
}

}  // namespace quorvel
