// Hybrid-window autocorrelation: the analysis that starts every recomputation
// of a backward-adapted filter. The window's older part decays
// exponentially and is carried in a recursively updated autocorrelation;
// only the newest values are windowed afresh at each update.
#ifndef QUORVEL_ADAPTATION_HYBRID_WINDOW_H
#define QUORVEL_ADAPTATION_HYBRID_WINDOW_H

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

// P[k] = sum of x[n] * x[n - k] over n = first .. end - 1, for k = 0..M,
// accumulated in double in increasing n and rounded once to single.
// Requires first >= M so that every lag partner exists.
void BlockAutocorrelation(const float* x, int first, int end, int M, float* P);

// One update: slides the L values of newValues (oldest first) into the
// buffer, windows it and returns the white-noise-corrected autocorrelation
// R[0..M]. Each update must bring exactly L new values.
template <int M, int L, int N>
void HybridWindow(HybridWindowState<M, L, N>& state, const float* newValues, double decay,
                  const std::array<float, M + L + N>& window, std::array<float, M + 1>& R);

// HybridWindow for `count` independent analyses of one kind at once:
// analysis s slides newValues[s] into *states[s] and writes *R[s], exactly
// as HybridWindow gives it alone. Several analyses share the lag sums, one
// analysis per vector lane, so their chains of additions run side by side.
template <int M, int L, int N>
void HybridWindows(HybridWindowState<M, L, N>* const* states, const float* const* newValues,
                   int count, double decay, const std::array<float, M + L + N>& window,
                   std::array<float, M + 1>* const* R);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_HYBRID_WINDOW_H
