// Log-gain tracking and gain prediction. The excitation gain is never sent:
// both sides keep the offset log-gain (dB minus 32, never below -32) of
// every gain-scaled excitation vector and predict the next linear gain from
// the ten most recent ones with an order-10 predictor on the log-gain.
#ifndef QUORVEL_ADAPTATION_GAIN_PREDICTION_H
#define QUORVEL_ADAPTATION_GAIN_PREDICTION_H

#include <array>
#include <cstdint>

#include "adaptation/adaptation.h"

namespace quorvel {

constexpr float kLogGainOffset = 32.0f;  // dB
constexpr int kDecibelTableSize = 1081;
constexpr int kLinearGainTableSize = 1201;

// 10 log10((120 + j) / 120) and 10^(k / 400), each rounded to six decimal
// places and then to single precision. Built once, read-only afterwards.
const std::array<float, kDecibelTableSize>& DecibelTable();
const std::array<float, kLinearGainTableSize>& LinearGainTable();

// The two log-gain histories of one codec. Both are written with the same
// value at the same moment.
struct LogGainState {
  // Offset log-gains of the 10 most recent vectors, oldest first.
  std::array<float, kGainPredictorOrder> GainPredictorMemory;
  // Offset log-gain of the vector in each history slot.
  LogGainRing LogGainHistory;
};

void ResetLogGains(LogGainState& state);

// Log-gain in dB of 5 samples, at least 0, rounded down to the table grid.
double ComputeLogGain(const float* samples);

// Records the log-gain of a new gain-scaled excitation vector in slot m.
void UpdateLogGains(LogGainState& state, const float* excitation, int m);

// Linear gain for the next vector, 1.0 to 1000.0.
float PredictGain(const LogGainState& state, const GainCoefficientSet& coefficients);

// The group forms take up to this many streams, four to a block.
constexpr int kGainLanes = 4;
constexpr int kGainGroupStreams = 16;

// The gain predictor memories of a group's streams, one stream to a lane
// of each block of four, widened to double: kept for as long as the group
// runs, so that a prediction reads them as they stand instead of
// transposing every stream's memory again. Rows position..position+9 of a
// block hold GainPredictorMemory[0..9] of its streams; each row is written
// twice, ten apart, so those ten follow one another whatever the position.
struct GainMemoryLanes {
  alignas(32) double rows[kGainGroupStreams / kGainLanes][2 * kGainPredictorOrder][kGainLanes];
  int32_t position = 0;
};

// Enters the memory of `state` as stream s of the group. Every stream is
// entered before the group's first update; in a group of more than one,
// the lanes without a stream hold zeros (or any finite values).
void LoadGainMemory(const LogGainState& state, int s, GainMemoryLanes& lanes);

// The memory of stream s back into its GainPredictorMemory, which the group
// updates leave as it was entered: once, when the group is done.
void StoreGainMemory(const GainMemoryLanes& lanes, int s, LogGainState& state);

// The gain predictor coefficients of a group's streams in the layout the
// prediction reads, one stream to a lane of each block of four, widened to
// double: rows[b][i - 1] holds g_i of the streams of block b. A group whose
// sets change only at an adaptation keeps them here and enters a stream's
// set again after each of its adaptations, instead of transposing every
// stream's set at every vector.
struct GainCoefficientLanes {
  alignas(32) double rows[kGainGroupStreams / kGainLanes][kGainPredictorOrder][kGainLanes];
};

// Enters `coefficients` as those of stream s; as with the memories, the
// lanes without a stream hold zeros (or any finite values) in a group of
// more than one.
void LoadGainCoefficients(const GainCoefficientSet& coefficients, int s,
                          GainCoefficientLanes& lanes);

// The two steps for `count` streams at once (1..kGainGroupStreams): stream
// s records excitation[s] in slot m[s] of the LogGainHistory of *states[s]
// and in `lanes` (its GainPredictorMemory waits for StoreGainMemory), or
// predicts sigma[s] from `lanes` and *coefficients[s]. The streams' chains
// run side by side; each stream's values are those of the one-stream form.
void UpdateLogGains(LogGainState* const* states, GainMemoryLanes& lanes,
                    const float* const* excitation, const int* m, int count);
void PredictGain(const GainMemoryLanes& lanes, const GainCoefficientSet* const* coefficients,
                 float* sigma, int count);
// The prediction from coefficients kept in lanes: the same values.
void PredictGain(const GainMemoryLanes& lanes, const GainCoefficientLanes& coefficients,
                 float* sigma, int count);

}  // namespace quorvel

#endif  // QUORVEL_ADAPTATION_GAIN_PREDICTION_H
