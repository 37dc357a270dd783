// Log-gain tracking and gain prediction for a group of streams side by
// side: the predictor memories and coefficients kept in lanes, one stream
// to a lane, and each stream's values those of its one-stream form.
#ifndef QUORVEL_ADAPTATION_GAIN_PREDICTION_LANES_H
#define QUORVEL_ADAPTATION_GAIN_PREDICTION_LANES_H

#include <cstdint>

#include "adaptation/adaptation_cycle.h"
#include "adaptation/gain_prediction.h"
#include "processor/instruction_set.h"

namespace quorvel {

// The group forms take up to kStreamsPerGroup streams, kLanesPerRegister to
// a quad.
// The gain predictor memories of a group's streams, one stream to a lane
// of each quad, widened to double: kept for as long as the group
// runs, so that a prediction reads them as they stand instead of
// transposing every stream's memory again. Rows position..position+9 of a
// quad hold GainPredictorMemory[0..9] of its streams; each row is written
// twice, ten apart, so those ten follow one another whatever the position.
struct GainMemoryLanes {
  alignas(32) double rows[kQuadsPerGroup][2 * kGainPredictorOrder][kLanesPerRegister];
  int32_t position = 0;
};

// Enters the memory of `state` as stream s of the group. Every stream is
// entered before the group's first update; in a group of more than one,
// the lanes without a stream hold zeros (or any finite values).
void EnterGainMemory(const LogGainState& state, int s, GainMemoryLanes& lanes);

// The memory of stream s back into its GainPredictorMemory, which the group
// updates leave as it was entered: once, when the group is done.
void LeaveGainMemory(const GainMemoryLanes& lanes, int s, LogGainState& state);

// The gain predictor coefficients of a group's streams in the layout the
// prediction reads, one stream to a lane of each quad, widened to
// double: rows[q][i - 1] holds g_i of the streams of quad q. A group whose
// sets change only at an adaptation keeps them here and enters a stream's
// set again after each of its adaptations, instead of transposing every
// stream's set at every vector.
struct GainCoefficientLanes {
  alignas(32) double rows[kQuadsPerGroup][kGainPredictorOrder][kLanesPerRegister];
};

// Enters `coefficients` as those of stream s; as with the memories, the
// lanes without a stream hold zeros (or any finite values) in a group of
// more than one.
void EnterGainCoefficients(const GainCoefficientSet& coefficients, int s,
                           GainCoefficientLanes& lanes);

// The two steps for `count` streams at once (1..kStreamsPerGroup): stream
// s records excitation[s] in slot m[s] of the LogGainHistory of *states[s]
// and in `lanes` (its GainPredictorMemory waits for LeaveGainMemory), or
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

#endif  // QUORVEL_ADAPTATION_GAIN_PREDICTION_LANES_H
