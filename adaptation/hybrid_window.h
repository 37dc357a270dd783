// Hybrid-window autocorrelation: the analysis that starts every recomputation
// of a backward-adapted filter. The window's older part decays
// exponentially and is carried in a recursively updated autocorrelation;
// only the newest values are windowed afresh at each update.
#ifndef QUORVEL_ADAPTATION_HYBRID_WINDOW_H
#define QUORVEL_ADAPTATION_HYBRID_WINDOW_H

#include <algorithm>
#include <array>

#include "frame/codec_constants.h"

namespace quorvel {

// One analysis of order M that takes L new values per update and windows the
// N newest afresh.
template <int M, int L, int N>
struct HybridWindowState {
  static constexpr int kOrder = M;
  static constexpr int kBlock = L;
  static constexpr int kExplicit = N;
  static constexpr int kLength = M + L + N;

  // The newest kLength input values in time order, entry 0 the oldest.
  std::array<float, kLength> buffer;
  // Decayed autocorrelation of the values that have left the explicit part.
  std::array<float, M + 1> recursive;
};

using SynthesisWindowState =
    HybridWindowState<kSynthesisOrder, kAdaptationBlock, kSynthesisWindowExplicit>;
using GainWindowState = HybridWindowState<kGainPredictorOrder, kGainBlock, kGainWindowExplicit>;
using WeightingWindowState =
    HybridWindowState<kWeightingOrder, kAdaptationBlock, kWeightingWindowExplicit>;

// Window tables, indexed like the buffer (entry 0 weights the oldest value).
extern const std::array<float, SynthesisWindowState::kLength> SynthesisWindow;
extern const std::array<float, GainWindowState::kLength> GainWindow;
extern const std::array<float, WeightingWindowState::kLength> WeightingWindow;

// Recursion decay per update.
constexpr double kSynthesisWindowDecay = 0.5625;
constexpr double kGainWindowDecay = 0.5625;
constexpr double kWeightingWindowDecay = 0.25;

// The autocorrelation's white-noise correction: R[0] times 257/256.
constexpr double kWhiteNoiseFactor = 1.00390625;

// P[k] = sum of x[n] * x[n - k] over n = first .. end - 1, for k = 0..M,
// accumulated in double in increasing n and rounded once to single.
// Requires first >= M so that every lag partner exists.
void BlockAutocorrelationPlain(const float* x, int first, int end, int M, float* P);
void BlockAutocorrelation(const float* x, int first, int end, int M, float* P);

// One update: slides the L values of newValues (oldest first) into the
// buffer, windows it and returns the white-noise-corrected autocorrelation
// R[0..M]. Each update must bring exactly L new values. The windowed values
// are the products buffer[i] window[i] in single; A holds the lag sums of
// the block [M, M + L) that passes into the recursive part now (its lag
// partners reaching back into [0, M)), B those of the explicit part.
template <int M, int L, int N>
void HybridWindowPlain(HybridWindowState<M, L, N>& state, const float* newValues, double decay,
                       const std::array<float, M + L + N>& window, std::array<float, M + 1>& R);
template <int M, int L, int N>
void HybridWindow(HybridWindowState<M, L, N>& state, const float* newValues, double decay,
                  const std::array<float, M + L + N>& window, std::array<float, M + 1>& R);

// The first step of an update: the L new values slide into the buffer,
// whose entries stay in time order.
template <int M, int L, int N>
void SlideHybridWindow(HybridWindowState<M, L, N>& state, const float* newValues) {
  auto& buffer = state.buffer;
  std::copy(buffer.begin() + L, buffer.end(), buffer.begin());
  std::copy(newValues, newValues + L, buffer.begin() + M + N);
}

// The last step, from the lag sums A and B: the recursion's update and the
// corrected autocorrelation.
template <int M, int L, int N>
void FinishHybridWindow(HybridWindowState<M, L, N>& state, double decay, const float* A,
                        const float* B, std::array<float, M + 1>& R) {
  for (int k = 0; k <= M; ++k) {
    const double t = decay * static_cast<double>(state.recursive[k]) + static_cast<double>(A[k]);
    state.recursive[k] = static_cast<float>(t);
    R[k] = static_cast<float>(t + static_cast<double>(B[k]));  // from the unrounded t
  }
  R[0] = static_cast<float>(static_cast<double>(R[0]) * kWhiteNoiseFactor);
}

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_HYBRID_WINDOW_H
