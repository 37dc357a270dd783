// The synthesis filter of one stream, the reference form of the block:
// every sum in double in the order written, every stored value rounded to
// single.
#include "reconstruction/synthesis_filter.h"

namespace quorvel {
namespace {

// Written as two selections, which compile to a minimum and a maximum
// instead of branches; a value inside the limits (-0 and NaN included)
// passes unchanged.
float LimitSample(float value) {
  const float raised = value < -kSampleLimit ? -kSampleLimit : value;
  return raised > kSampleLimit ? kSampleLimit : raised;
}

}  // namespace

void SynthesisZeroInputPlain(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                             float* q) {
  // s(n - i) is q[n - i] within this vector and memory[i - n - 1] before it.
  for (int n = 0; n < kVectorSize; ++n) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += static_cast<double>(a[i]) * static_cast<double>(q[n - i]);
    for (int i = n + 1; i <= kSynthesisOrder; ++i) {
      sum += static_cast<double>(a[i]) * static_cast<double>(memory[i - n - 1]);
    }
    q[n] = static_cast<float>(-sum);
  }
}

void SynthesisZeroState(const SynthesisCoefficientSet& a, const float* e, float* z) {
  // z[n] = e[n] - a_n z[0] - a_(n-1) z[1] - .. - a_1 z[n-1], in that order.
  for (int n = 0; n < kVectorSize; ++n) {
    double sum = static_cast<double>(e[n]);
    for (int j = n; j >= 1; --j) sum -= static_cast<double>(a[j]) * static_cast<double>(z[n - j]);
    z[n] = static_cast<float>(sum);
  }
}

void StoreReconstructionPlain(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                              SampleRing& history, int slot, float* y) {
  for (int n = 0; n < kVectorSize; ++n) {
    y[n] = LimitSample(q[n] + z[n]);
    history[slot + n] = y[n];
  }
  // The 36 newest outputs move down by five entries, then the vector's own
  // outputs take entries 4..0, newest first.
  for (int i = kSynthesisOrder - 1; i >= 0; --i) memory[i + kVectorSize] = memory[i];
  for (int n = 0; n < kVectorSize; ++n) memory[kVectorSize - 1 - n] = y[n];
}

}  // namespace quorvel
