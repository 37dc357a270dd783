// The filtering around the codebook search of each vector: the weighted
// input, the zero-input response of synthesis filter and weighting filter
// in cascade (the search target is their difference), the cascade's impulse
// response through which the search sees the target, and, once the
// excitation is chosen, the reconstruction that the decoder will also
// produce and the new state of every filter memory. The steps of a vector
// run over all streams of a group at once, each step before the next, so
// that the streams' serial sums overlap.
#ifndef QUORVEL_ENCODER_ENCODER_FILTERING_H
#define QUORVEL_ENCODER_ENCODER_FILTERING_H

#include <cstdint>
#include <optional>

#include "encoder/encoder_adaptation.h"
#include "encoder/encoder_state.h"
#include "encoder/impulse_response.h"
#include "encoder/weighting_filter_fast.h"
#include "encoder/weighting_filter_lanes.h"
#include "processor/instruction_set.h"
#include "reconstruction/reconstruction_group.h"
#include "reconstruction/synthesis_filter_fast.h"

namespace quorvel {

// The zero-input response of one vector, kept for the state update: q is
// the synthesis filter's part, z the cascade's.
struct ZeroInputParts {
  float q[kVectorSize];
  float z[kVectorSize];
};

// The streams of a group and each one's vector as it passes from step to
// step; the tables are what the shared reconstruction kernels take. Built,
// it has entered every encoder; destroyed, it has left them
// (reconstruction_group.h).
struct EncoderGroup : ReconstructionGroup {
  EncoderGroup(EncoderState* const* members, int size);
  // Leaves the weighting memories; the base leaves the rest.
  ~EncoderGroup();

  EncoderState* const* states;

  // The vector: its input samples, history slot and log-gain slot,
  // predicted gain, the
  // synthesis filter's zero-input response (the cascade's stays in the
  // weighting lanes), backward-filtered search target, codeword,
  // gain-scaled excitation and the reconstruction's destination (null for
  // none).
  const float* input[kStreamsPerGroup];
  int slot[kStreamsPerGroup];
  int logGainSlot[kStreamsPerGroup];
  float sigma[kStreamsPerGroup];
  float zeroInput[kStreamsPerGroup][kVectorSize];
  float p[kStreamsPerGroup][kVectorSize];
  Codeword codeword[kStreamsPerGroup];
  float excitation[kStreamsPerGroup][kVectorSize];
  float* reconstructed[kStreamsPerGroup];
  float* q[kStreamsPerGroup];
  float* e[kStreamsPerGroup];

  // The streams that may have staged sets to install, stream s as bit s:
  // all of them at first, then those whose adaptation has just run.
  uint32_t staged;

  // Every stream's weighting filter, both its memories and its impulse
  // response, in lanes for as long as the group lives: the states' own
  // memories are stale until the group is destroyed.
  WeightingLanes weighting;

  // Enters again the weighting coefficients or the impulse response of
  // stream s, after the stream has installed a new one.
  void EnterWeightingCoefficients(int s);
  void EnterImpulseResponse(int s);
};

// Room for an EncoderGroup, built there at the start of a group's frame and
// destroyed at its end, and for the group's adaptation.
struct EncoderGroupSpace {
  std::optional<EncoderGroup> group;
  EncoderAdaptationSpace adaptation;
};

// The input vector through the weighting filter (its memory moves on) and
// the zero-input response of the cascade of synthesis and weighting filter
// (no memory moves), the two weighting runs side by side
// (WeightingFilterPair).
// `wide` and `weighting` are the state's synthesis and weighting
// coefficients widened.
void WeightInputAndZeroInput(EncoderState& state, const WideSynthesisCoefficients& wide,
                             const WideWeightingCoefficients& weighting, const float* input,
                             float* w, ZeroInputParts& parts);

// For each stream s: the synthesis filter's zero-input response into
// zeroInput[s], then, all weighting runs side by side in the group's lanes,
// the weighting of the vector's input[s] and the cascade's zero-input
// response; the search target is the weighted input minus the latter,
// scaled by 1/sigma[s] so that the search works with unit-gain
// codevectors, and p[s] is its BackwardFilterTarget.
void SearchTargets(EncoderGroup& group);

// ComputeImpulseResponse (impulse_response.h) for `count` streams at once
// (1..kStreamsPerGroup), the streams'
// chains side by side: stream s's filters a[s], N[s] and D[s] give h[s],
// exactly as alone.
void ComputeImpulseResponses(const SynthesisCoefficientSet* const* a,
                             const WeightingCoefficientSet* const* N,
                             const WeightingCoefficientSet* const* D, ImpulseResponseSet* const* h,
                             int count);

// For each stream: reconstructs the vector from its excitation e[s] through
// the decoder's code, stores it in SampleHistory at the slot and moves every
// filter memory on.
void UpdateFilterStates(EncoderGroup& group);

// UpdateFilterStates of one stream; `weighting` is the state's weighting
// coefficients widened.
void UpdateFilterState(EncoderState& state, const WideWeightingCoefficients& weighting,
                       const float* e, int slot, const ZeroInputParts& parts, float* reconstructed);

}  // namespace quorvel

#endif  // QUORVEL_ENCODER_ENCODER_FILTERING_H
