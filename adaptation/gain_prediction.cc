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

namespace {

// The group forms run up to this many streams' chains side by side: each
// stream's operations stay in its own order, the independent chains fill
// the processor's pipelines. A block short of streams repeats the first
// one and drops what the repeats compute.
constexpr int kChainLanes = 4;

// Log-gains of Lanes vectors, `samples[l]` for lanes l < Lanes.
template <int Lanes>
[[gnu::always_inline]] inline void ComputeLogGainLanes(const float* const* samples,
                                                       double* logGain) {
  double m[Lanes];
#pragma GCC unroll 4
  for (int l = 0; l < Lanes; ++l) {
    double s = 0.0;
    for (int i = 0; i < kVectorSize; ++i) s += static_cast<double>(samples[l][i]) * samples[l][i];
    m[l] = s * kOneFifth;
  }
  // The decade steps without a data-dependent branch: the count varies
  // from vector to vector, so a loop exit would be mispredicted. The
  // candidates are the products the loop forms, in the same order; they
  // fall, so the passes are the candidates above 10, and the value kept is
  // the first candidate not above it. A gain-scaled excitation (gain at
  // most 1000) needs at most 8; the loop after takes any rest. A mean
  // square below 1 counts as 1, with no pass.
  double candidate[Lanes], kept[Lanes];
  int passes[Lanes];
#pragma GCC unroll 4
  for (int l = 0; l < Lanes; ++l) {
    candidate[l] = m[l];
    kept[l] = m[l];
    passes[l] = 0;
  }
  for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 4
    for (int l = 0; l < Lanes; ++l) {
      const double next = candidate[l] * kOneTenth;
      const bool above = candidate[l] > 10.0;
      kept[l] = above ? next : kept[l];
      passes[l] += above;
      candidate[l] = next;
    }
  }
#pragma GCC unroll 4
  for (int l = 0; l < Lanes; ++l) {
    double value = m[l] < 1.0 ? 1.0 : kept[l];
    double d = 10.0 * passes[l];
    while (value > 10.0) {
      value *= kOneTenth;
      d += 10.0;
    }
    const int j = static_cast<int>(120.0 * value) - 120;  // truncation, never negative
    logGain[l] = d + kDecibelTable[j];
  }
}

template <int Lanes>
[[gnu::always_inline]] inline void UpdateLogGainLanes(LogGainState* const* states,
                                                      const float* const* excitation, const int* m,
                                                      int available) {
  const float* samples[Lanes];
#pragma GCC unroll 4
  for (int l = 0; l < Lanes; ++l) samples[l] = excitation[l < available ? l : 0];
  double logGain[Lanes];
  ComputeLogGainLanes<Lanes>(samples, logGain);
  for (int l = 0; l < Lanes && l < available; ++l) {
    LogGainState& state = *states[l];
    const float v = static_cast<float>(logGain[l] - kLogGainOffset);
    state.LogGainHistory[m[l]] = v;
    // Unrolled, the move is nine loads and stores rather than a call.
    auto& memory = state.GainPredictorMemory;
#pragma GCC unroll 9
    for (int i = 0; i + 1 < kGainPredictorOrder; ++i) memory[i] = memory[i + 1];
    memory[kGainPredictorOrder - 1] = v;
  }
}

template <int Lanes>
[[gnu::always_inline]] inline void PredictGainLanes(const LogGainState* const* states,
                                                    const GainCoefficientSet* const* coefficients,
                                                    float* sigma, int available) {
  const float* memory[Lanes];
  const float* g[Lanes];
#pragma GCC unroll 4
  for (int l = 0; l < Lanes; ++l) {
    const int s = l < available ? l : 0;
    memory[l] = states[s]->GainPredictorMemory.data();
    g[l] = coefficients[s]->data();
  }
  double x[Lanes];
#pragma GCC unroll 4
  for (int l = 0; l < Lanes; ++l) x[l] = kLogGainOffset;
  for (int i = 1; i <= kGainPredictorOrder; ++i) {
#pragma GCC unroll 4
    for (int l = 0; l < Lanes; ++l) {
      x[l] -= static_cast<double>(g[l][i]) * memory[l][kGainPredictorOrder - i];
    }
  }
  for (int l = 0; l < Lanes && l < available; ++l) {
    double value = x[l];
    if (value < 0.0) {
      value = 0.0;
    } else if (value > 60.0) {
      value = 60.0;
    }
    sigma[l] = kLinearGainTable[static_cast<int>(20.0 * value)];
  }
}

}  // namespace

double ComputeLogGain(const float* samples) {
  double logGain;
  ComputeLogGainLanes<1>(&samples, &logGain);
  return logGain;
}

void UpdateLogGains(LogGainState& state, const float* excitation, int m) {
  LogGainState* const states[] = {&state};
  UpdateLogGainLanes<1>(states, &excitation, &m, 1);
}

void UpdateLogGains(LogGainState* const* states, const float* const* excitation, const int* m,
                    int count) {
  if (count == 1) return UpdateLogGainLanes<1>(states, excitation, m, 1);
  for (int first = 0; first < count; first += kChainLanes) {
    UpdateLogGainLanes<kChainLanes>(states + first, excitation + first, m + first, count - first);
  }
}

float PredictGain(const LogGainState& state, const GainCoefficientSet& coefficients) {
  const LogGainState* const states[] = {&state};
  const GainCoefficientSet* const sets[] = {&coefficients};
  float sigma;
  PredictGainLanes<1>(states, sets, &sigma, 1);
  return sigma;
}

void PredictGain(const LogGainState* const* states, const GainCoefficientSet* const* coefficients,
                 float* sigma, int count) {
  if (count == 1) return PredictGainLanes<1>(states, coefficients, sigma, 1);
  for (int first = 0; first < count; first += kChainLanes) {
    PredictGainLanes<kChainLanes>(states + first, coefficients + first, sigma + first,
                                  count - first);
  }
}

}  // namespace quorvel
