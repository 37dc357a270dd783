// The log and exponential are replaced by two tables, so no transcendental
// function runs per vector. The tables' decimal rounding is part of their
// values: an entry would otherwise differ in its last digits.
#include <cmath>

#include "adaptation/gain_prediction.h"
#include "processor/float_environment.h"

namespace quorvel {
namespace {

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

}  // namespace

// The host's floating-point settings while the library loads must not
// reach the tables (nearbyint rounds in the current mode): each is built
// under the guard.
const std::array<float, kDecibelTableSize> kDecibelTable = BuildDecibelTable();
const std::array<float, kLinearGainTableSize> kLinearGainTable = BuildLinearGainTable();

}  // namespace quorvel
