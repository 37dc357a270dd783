#include "decoder/synthesis_filter.h"

namespace quorvel {
namespace {

float LimitSample(float value) {
  if (value > kSampleLimit) return kSampleLimit;
  if (value < -kSampleLimit) return -kSampleLimit;
  return value;
}

}  // namespace

void SynthesisZeroInput(const SynthesisCoefficientSet& a, const SynthesisMemoryBuffer& memory,
                        float* q) {
  // q[n] = -(a1 s(n-1) + .. + a36 s(n-36)), where s(t) is q[t] within this
  // vector and memory[-t-1] before it. The order of the 36 terms is free.
  for (int n = 0; n < kVectorSize; ++n) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += static_cast<double>(a[i]) * q[n - i];
    for (int i = n + 1; i <= kSynthesisOrder; ++i) {
      sum += static_cast<double>(a[i]) * memory[i - n - 1];
    }
    q[n] = static_cast<float>(-sum);
  }
}

void SynthesisZeroState(const SynthesisCoefficientSet& a, const float* e, float* z) {
  // z[n] = e[n] - a_n z[0] - a_(n-1) z[1] - .. - a_1 z[n-1], in that order.
  for (int n = 0; n < kVectorSize; ++n) {
    double sum = e[n];
    for (int j = n; j >= 1; --j) sum -= static_cast<double>(a[j]) * z[n - j];
    z[n] = static_cast<float>(sum);
  }
}

void StoreReconstruction(const float* q, const float* z, SynthesisMemoryBuffer& memory,
                         SampleRing& history, int slot, float* y) {
  for (int i = kSynthesisOrder - 1; i >= 0; --i) memory[i + kVectorSize] = memory[i];
  for (int n = 0; n < kVectorSize; ++n) {
    y[n] = LimitSample(q[n] + z[n]);
    memory[kVectorSize - 1 - n] = y[n];
    history[slot + n] = y[n];
  }
}

}  // namespace quorvel
