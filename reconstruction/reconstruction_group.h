// What the reconstruction's group forms take for several streams at once:
// one table entry per stream pointing into its own state, set up once per
// frame (the parts stay where they are from vector to vector), and each
// stream's synthesis coefficients widened as the zero-input response reads
// them. Decoder and encoder build their vector groups on it.
#ifndef QUORVEL_RECONSTRUCTION_RECONSTRUCTION_GROUP_H
#define QUORVEL_RECONSTRUCTION_RECONSTRUCTION_GROUP_H

#include <cstdint>

#include "adaptation/adaptation_cycle.h"
#include "adaptation/gain_prediction_lanes.h"
#include "reconstruction/synthesis_filter_lanes.h"

namespace quorvel {

struct ReconstructionGroup {
  explicit ReconstructionGroup(int size);
  // A group kept in lanes writes each stream's synthesis memory back.
  ~ReconstructionGroup();
  ReconstructionGroup(const ReconstructionGroup&) = delete;
  ReconstructionGroup& operator=(const ReconstructionGroup&) = delete;

  // Stream s reconstructs with `adaptation` and `memory`; its coefficients
  // are widened and its gain predictor memory entered in gainMemory now.
  // Streams are bound in order, stream 0 first.
  void Bind(int s, BackwardAdaptationState& adaptation, SynthesisMemoryBuffer& memory);

  // Widens again the coefficients of stream s that an adaptation has just
  // replaced: bit s of `adapted` for each.
  void Rewiden(uint32_t adapted);

  // Every stream's gain predictor memory from the lanes back into its
  // state: when the group's last vector is done.
  void StoreGainMemories();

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
  // Whether the synthesis filters live in `synthesis` for the group's
  // life (the states' memories and `wide` are then behind) or in the
  // states, read through the tables.
  bool inLanes;
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
  SynthesisLanes synthesis;
#endif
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
