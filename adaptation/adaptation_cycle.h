// The per-vector adaptation driver shared by decoder and encoder. Once every
// 8 vectors it gathers the 40 newest reconstructed samples and the 8 newest
// log-gains and recomputes the synthesis filter and the gain predictor; the
// new coefficients serve from the next vector on. Each analysis runs in
// three steps: its hybrid window gives the autocorrelation, SolvePredictors
// solves every analysis of the cycle at once, and the solution is
// bandwidth-expanded into the set it serves. Both sides drive the same
// pieces: the encoder adds its weighting analysis and sends the gain
// coefficients to a staged copy instead of the live set.
#ifndef QUORVEL_ADAPTATION_ADAPTATION_CYCLE_H
#define QUORVEL_ADAPTATION_ADAPTATION_CYCLE_H

#include <array>
#include <cstdint>

#include "adaptation/adaptation.h"
#include "adaptation/gain_prediction.h"
#include "adaptation/hybrid_window.h"
#include "adaptation/levinson_durbin.h"
#include "processor/instruction_set.h"

namespace quorvel {

// Streams coded together: up to this many advance side by side through one
// frame loop, and those whose adaptation falls due at the same vector solve
// together.
constexpr int kStreamsPerGroup = 16;

// The lanes forms run a group as quads: the kLanesPerRegister streams that
// share a row of lanes, stream 4 q + l in lane l of quad q.
constexpr int kQuadsPerGroup = kStreamsPerGroup / kLanesPerRegister;
static_assert(kStreamsPerGroup % kLanesPerRegister == 0, "a group is whole quads");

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
// VectorPhase at 1. Flips AdaptationToggle at each of those. Inline: every
// stream asks at every vector.
inline bool AdaptationDue(BackwardAdaptationState& state) {
  if (state.VectorPhase != 1) return false;
  const bool due = state.AdaptationToggle != 1;
  state.AdaptationToggle = due ? 1 : 0;
  return due;
}

// The 40 entries of a sample ring before position n = (slot + 5) mod 60, the
// newest vector's included; slot is a history slot (0, 5, .., 55).
void GatherSamples(const SampleRing& ring, int32_t slot, float* out);

// The 8 entries of a log-gain ring before position (slot + 5) / 5 mod 12.
void GatherLogGains(const LogGainRing& ring, int32_t slot, float* out);

// GatherSamples and GatherLogGains of the state's own histories.
void GatherHistory(const BackwardAdaptationState& state, GatheredHistory& gathered);

using SynthesisAnalysis = SynthesisPrediction;
using GainAnalysis = Order10Prediction;

// The autocorrelations: the synthesis window over the gathered samples, the
// gain window over the gathered log-gains.
void SynthesisAutocorrelation(BackwardAdaptationState& state, const GatheredHistory& gathered,
                              SynthesisAnalysis& synthesis);
void GainAutocorrelation(BackwardAdaptationState& state, const GatheredHistory& gathered,
                         GainAnalysis& gain);

// The same for `count` streams at once (states[s] with gathered[s] into
// *analyses[s]), the streams' windows side by side; each comes out exactly
// as alone.
void SynthesisAutocorrelations(BackwardAdaptationState* const* states,
                               const GatheredHistory* gathered, SynthesisAnalysis* const* synthesis,
                               int count);
void GainAutocorrelations(BackwardAdaptationState* const* states, const GatheredHistory* gathered,
                          GainAnalysis* const* gain, int count);

// The solved analyses, bandwidth-expanded: the synthesis solution into the
// live SynthesisCoefficients, the gain solution into `destination` (the
// live set in the decoder, a staged copy in the encoder). A set whose solve
// failed keeps its values.
void ExpandSynthesisCoefficients(const SynthesisAnalysis& synthesis,
                                 BackwardAdaptationState& state);
void ExpandGainCoefficients(const GainAnalysis& gain, GainCoefficientSet& destination);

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
