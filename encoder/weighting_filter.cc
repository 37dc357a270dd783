#include "encoder/weighting_filter.h"

namespace quorvel {
namespace {

// One output sample k of a vector: the zeros' sum over i = 1..10, then the
// poles' sum, in increasing i. Past values come from the vector itself for
// i <= k and from the memory beyond; with `withMemory` false only the
// terms within the vector enter.
template <bool withMemory>
float FilterSample(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                   const PoleZeroMemory* memory, const float* x, const float* y, int k) {
  double sum = x[k];
  const int within = k < kWeightingOrder ? k : kWeightingOrder;
  for (int i = 1; i <= within; ++i) sum += static_cast<double>(N[i]) * x[k - i];
  if (withMemory) {
    for (int i = within + 1; i <= kWeightingOrder; ++i) {
      sum += static_cast<double>(N[i]) * memory->input[i - k - 1];
    }
  }
  for (int i = 1; i <= within; ++i) sum -= static_cast<double>(D[i]) * y[k - i];
  if (withMemory) {
    for (int i = within + 1; i <= kWeightingOrder; ++i) {
      sum -= static_cast<double>(D[i]) * memory->output[i - k - 1];
    }
  }
  return static_cast<float>(sum);
}

}  // namespace

void WeightingFilterVector(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                           const PoleZeroMemory& memory, const float* x, float* y) {
  for (int k = 0; k < kVectorSize; ++k) y[k] = FilterSample<true>(N, D, &memory, x, y, k);
}

void WeightingZeroState(const WeightingCoefficientSet& N, const WeightingCoefficientSet& D,
                        const float* x, float* y) {
  for (int k = 0; k < kVectorSize; ++k) y[k] = FilterSample<false>(N, D, nullptr, x, y, k);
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
