// What the reconstruction's group forms take for several streams at once:
// one table entry per stream pointing into its own state, and the parts of
// each stream's filters that the lanes forms keep in their own layout from
// vector to vector. Decoder and encoder build their vector groups on it.
//
// Every kind of memory a group holds moves by one verb pair: Enter… puts a
// stream's values into the group's layout and Leave… writes them back. A
// group enters its streams when it is built and leaves them when it is
// destroyed, so a frame's group lives exactly as long as the frame's
// vectors. While it lives, these parts of each stream's state are stale
// and nothing reads them:
// - logGains.GainPredictorMemory (the gain lanes hold it);
// - SynthesisMemory, when the group keeps its filters in lanes (inLanes);
// - in the encoder, InputWeightingMemory and ReconstructionWeightingMemory.
// Everything else stays live in the states, in particular what an
// adaptation reads and writes in mid-frame: SampleHistory,
// LogGainHistory, the slots and phases, and the coefficient sets. The
// group's copies of a coefficient set (widened, or in lanes) are entered
// again, with Enter…Coefficients, after every change of the set and before
// the stream's next vector; coefficient sets are never left.
#ifndef QUORVEL_RECONSTRUCTION_RECONSTRUCTION_GROUP_H
#define QUORVEL_RECONSTRUCTION_RECONSTRUCTION_GROUP_H

#include <cstdint>

#include "adaptation/adaptation_cycle.h"
#include "adaptation/gain_prediction_lanes.h"
#include "reconstruction/synthesis_filter_lanes.h"

namespace quorvel {

struct ReconstructionGroup {
  // Enters states[s]->adaptation and states[s]->SynthesisMemory as stream
  // s, for s = 0..size - 1: any state type with those two members.
  template <typename State>
  ReconstructionGroup(State* const* states, int size) : ReconstructionGroup(size) {
    for (int s = 0; s < size; ++s) Enter(s, states[s]->adaptation, states[s]->SynthesisMemory);
  }
  // Leaves every stream: the synthesis memories kept in lanes and the gain
  // predictor memories go back into the states.
  ~ReconstructionGroup();
  ReconstructionGroup(const ReconstructionGroup&) = delete;
  ReconstructionGroup& operator=(const ReconstructionGroup&) = delete;

  // Enters again the synthesis coefficients of the streams that an
  // adaptation has just replaced: bit s of `streams` for stream s.
  void EnterSynthesisCoefficients(uint32_t streams);
  // Enters again the gain predictor coefficients of stream s, after its
  // set has been replaced (in the encoder, when it installs a staged set).
  void EnterGainCoefficients(int s);

  int count;  // 1..kStreamsPerGroup
  const SynthesisCoefficientSet* synthesisCoefficients[kStreamsPerGroup];
  // They change only at an adaptation.
  WideSynthesisCoefficients wideCoefficients[kStreamsPerGroup];
  const WideSynthesisCoefficients* wide[kStreamsPerGroup];
  SynthesisMemoryBuffer* synthesisMemory[kStreamsPerGroup];
  SampleRing* sampleHistory[kStreamsPerGroup];
  LogGainState* logGains[kStreamsPerGroup];
  const GainCoefficientSet* gainCoefficients[kStreamsPerGroup];
  // The gain predictor memories in lanes, from one vector to the next.
  GainMemoryLanes gainMemory;
  // The gain predictor coefficients in the prediction's lanes.
  GainCoefficientLanes gainRows;
  // Whether the synthesis filters live in `synthesis` for the group's
  // life (the states' memories and `wide` are then behind) or in the
  // states, read through the tables.
  bool inLanes;
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  SynthesisLanes synthesis;
#endif

 private:
  explicit ReconstructionGroup(int size);
  // Stream s's coefficients and memories into the group's layout. Streams
  // enter in order, stream 0 first.
  void Enter(int s, BackwardAdaptationState& adaptation, SynthesisMemoryBuffer& memory);
};

// The zero-input response q[s] of every stream of the group.
void SynthesisZeroInput(const ReconstructionGroup& group, float* const* q);

// Every stream's vector from its zero-input response q[s] and excitation
// e[s]: the zero-state response into z[s] (unless z is null), the
// reconstruction into y[s] and SampleHistory at slot[s]; the memory moves
// on.
void Reconstruct(ReconstructionGroup& group, const float* const* q, const float* const* e,
                 float* const* z, const int* slot, float* const* y);

}  // namespace quorvel

#endif  // QUORVEL_RECONSTRUCTION_RECONSTRUCTION_GROUP_H
