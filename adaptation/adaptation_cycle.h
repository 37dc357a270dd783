// The per-vector adaptation driver shared by decoder and encoder. Once every
// 8 vectors it gathers the 40 newest reconstructed samples and the 8 newest
// log-gains and recomputes the synthesis filter and the gain predictor; the
// new coefficients serve from the next vector on. Each side drives the same
// pieces: the encoder adds its weighting analysis between the two and sends
// the gain coefficients to a staged copy instead of the live set.
#ifndef QUORVEL_ADAPTATION_ADAPTATION_CYCLE_H
#define QUORVEL_ADAPTATION_ADAPTATION_CYCLE_H

#include <array>
#include <cstdint>

#include "adaptation/adaptation.h"
#include "adaptation/gain_prediction.h"
#include "adaptation/hybrid_window.h"
#include "adaptation/levinson_durbin.h"

namespace quorvel {

// What both sides keep for the backward adaptation. A new codec has every
// item zero except VectorPhase, which starts at -4: not usable until its
// side's initialization.
struct BackwardAdaptationState {
  SampleRing SampleHistory{};
  LogGainState logGains{};
  // History slot of the newest vector: 0, 5, .., 55.
  int32_t historySlot = 0;
  int32_t VectorPhase = -4;
  int32_t AdaptationToggle = 0;

  SynthesisCoefficientSet SynthesisCoefficients{};
  SynthesisFactorTable SynthesisBandwidthFactors{};
  SynthesisWindowState synthesisWindow{};

  GainCoefficientSet GainPredictorCoefficients{};
  GainWindowState gainWindow{};
};

// The values one adaptation works on, oldest first.
struct GatheredHistory {
  std::array<float, kAdaptationBlock> samples;
  std::array<float, kGainBlock> logGains;
};

// Trigger: true once every 8 vectors, at every second vector that finds
// VectorPhase at 1. Flips AdaptationToggle at each of those.
bool AdaptationDue(BackwardAdaptationState& state);

// The 40 entries of a sample ring before position n = (slot + 5) mod 60, the
// newest vector's included.
void GatherSamples(const SampleRing& ring, int32_t slot, float* out);

// The 8 entries of a log-gain ring before position (slot + 5) / 5 mod 12.
void GatherLogGains(const LogGainRing& ring, int32_t slot, float* out);

// GatherSamples and GatherLogGains of the state's own histories.
void GatherHistory(const BackwardAdaptationState& state, GatheredHistory& gathered);

// An order-10 analysis that rides along with the synthesis analysis: its
// recursion (LevinsonDurbinShort) is solved step by step beside the
// order-36 one, which leaves the processor mostly idle, and gives exactly
// what it gives alone. The caller fills R; afterwards `solved` tells
// whether `coefficients` holds a usable solution to expand.
struct CompanionAnalysis {
  std::array<float, kGainPredictorOrder + 1> R;
  CoefficientSet<kGainPredictorOrder> coefficients;
  bool solved = false;
};

// Synthesis analysis: hybrid window, Levinson-Durbin (order 36), bandwidth
// expansion into the live SynthesisCoefficients on success; the companion,
// when given, is solved in its shadow.
void RunSynthesisAnalysis(BackwardAdaptationState& state, const GatheredHistory& gathered,
                          CompanionAnalysis* companion = nullptr);

// The gain analysis in two halves, for running it as a companion: its
// hybrid window over the gathered log-gains, and the expansion of a
// solution into `destination` (the live set in the decoder, a staged copy
// in the encoder).
void GainAutocorrelation(BackwardAdaptationState& state, const GatheredHistory& gathered,
                         std::array<float, kGainPredictorOrder + 1>& R);
void ExpandGainCoefficients(const GainCoefficientSet& solved, GainCoefficientSet& destination);

// The whole gain analysis on its own; `destination` keeps its values when
// the solve fails.
void RunGainAnalysis(BackwardAdaptationState& state, const GatheredHistory& gathered,
                     GainCoefficientSet& destination);

// Synthesis filter 1, 0, .., 0 with cleared window and fresh factors.
void ResetSynthesisAnalysis(BackwardAdaptationState& state);

// Gain predictor 1, -1, 0, .., 0 (repeat the previous log-gain) with a
// cleared window.
void ResetGainAnalysis(BackwardAdaptationState& state);

// The reset shared by both sides' initialization: synthesis, gain and
// log-gains, and VectorPhase 1. SampleHistory, historySlot and
// AdaptationToggle carry on.
void ResetBackwardAdaptation(BackwardAdaptationState& state);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_ADAPTATION_CYCLE_H
