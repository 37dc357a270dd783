// The encoder's adaptation cycle: the decoder's schedule, gathering and
// synthesis and gain analyses, plus the weighting filter derived from the
// input and the two search tables that depend on the filters. Everything
// but the synthesis coefficients reaches the next vector through staged sets.
#ifndef QUORVEL_ENCODER_ENCODER_ADAPTATION_H
#define QUORVEL_ENCODER_ENCODER_ADAPTATION_H

#include <cstdint>

#include "adaptation/levinson_durbin_lanes.h"
#include "encoder/encoder_state.h"

namespace quorvel {

// Runs after every vector, with historySlot at that vector's slot, taking
// the input from InputHistory. A group's frame loop runs AdaptStreams for
// its streams whose adaptation is due instead, so that they solve together.
void AdaptationCycle(EncoderState& state);

// The adaptation of one stream whose AdaptationDue has just said so, its
// weighting window over the 40 input samples at `input`, oldest first.
void AdaptStream(EncoderState& state, const float* input);

// The adaptation of the streams in `due` (stream s as bit s, each one whose
// AdaptationDue has just said so), run together; stream s's weighting
// window takes the 40 input samples at input[s], oldest first, those that
// GatherSamples would take from its InputHistory.
// It works in `space`, a group's instance memory.
using WeightingAnalysis = Order10Prediction;
struct EncoderAdaptationSpace {
  SynthesisAnalysis synthesis[kStreamsPerGroup];
  GainAnalysis gain[kStreamsPerGroup];
  WeightingAnalysis weighting[kStreamsPerGroup];
  GatheredHistory gathered[kStreamsPerGroup];
  SolverLanesSpace solver;
};
void AdaptStreams(EncoderState* const* states, uint32_t due, const float* const* input,
                  EncoderAdaptationSpace& space);

// Weighting factors, a cleared weighting window and a pass-through filter.
void ResetWeightingAnalysis(EncoderState& state);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_ENCODER_ADAPTATION_H
